// The table of processors without vector scans: the stepped remainders on plain registers, and
// the plain scan as the reference.
#include "trial/divisor_scan.h"
#include "trial/scan_regions.h"

namespace trial {
namespace {

constexpr CompiledPath kCompiledPaths[] = {kScalarStepsPath, kPlainPath};

}  // namespace

std::span<const CompiledPath> CompiledPaths() { return kCompiledPaths; }

ScanPath PathThisProcessorTakes() { return FirstRowThatRuns(kCompiledPaths); }

}  // namespace trial
