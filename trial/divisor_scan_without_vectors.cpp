// The table of processors without vector scans: the stepped remainders on plain registers, and
// the plain scan as the reference.
#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"

namespace trial {
namespace {

constexpr CompiledPath kCompiledPaths[] = {kScalarStepsPath, kPlainPath};
constexpr FamilyTable kTable = {.rows = kCompiledPaths, .choose = FirstRowThatRuns};

}  // namespace

const FamilyTable& ThisBuildsTable() { return kTable; }

}  // namespace trial
