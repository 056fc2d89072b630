// A table with the plain scan alone, in divisor_scan.cpp: every choice takes it. The programs
// built with it are the yardstick of whole-program timings.
#include "trial/divisor_scan.h"
#include "trial/scan_regions.h"

namespace trial {
namespace {

constexpr CompiledPath kCompiledPaths[] = {kPlainPath};

}  // namespace

std::span<const CompiledPath> CompiledPaths() { return kCompiledPaths; }

ScanPath PathThisProcessorTakes() { return FirstRowThatRuns(kCompiledPaths); }

}  // namespace trial
