// The table of processors without vector scans: the plain scan, in divisor_scan.cpp, is the
// only path compiled, and every choice takes it.
#include "scan_regions.h"
#include "trial/divisor_scan.h"

namespace trial {
namespace {

constexpr CompiledPath kCompiledPaths[] = {kPlainPath};

}  // namespace

std::span<const CompiledPath> CompiledPaths() { return kCompiledPaths; }

}  // namespace trial
