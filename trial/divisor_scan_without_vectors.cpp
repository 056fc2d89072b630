// The dispatch on processors without vector scans: the plain scan, in divisor_scan.cpp, is the
// only path compiled, and every choice takes it.
#include <array>

#include "trial/divisor_scan.h"

namespace trial {
namespace {

constexpr std::array kCompiledPaths = {ScanPath::Plain};

}  // namespace

std::span<const ScanPath> CompiledPaths() { return kCompiledPaths; }

bool ProcessorRuns(ScanPath path) { return path == ScanPath::Plain; }

ScanPath ChosenPath() { return ScanPath::Plain; }

DivisorScan ScanDivisorsWith(ScanPath /*path*/, std::int32_t n, std::int32_t first,
                             std::int32_t last, ScanTally tally) {
  return Tallied(ScanDivisorsPlain(n, first, last), tally);
}

}  // namespace trial
