// A table with the plain scan alone, in divisor_scan.cpp: every choice takes it. The programs
// built with it are the yardstick of whole-program timings.
#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"

namespace trial {
namespace {

constexpr CompiledPath kCompiledPaths[] = {kPlainPath};
constexpr FamilyTable kTable = {.rows = kCompiledPaths, .choose = FirstRowThatRuns};

}  // namespace

const FamilyTable& ThisBuildsTable() { return kTable; }

}  // namespace trial
