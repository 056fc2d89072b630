// The vector scan of 64-bit ARM processors: NEON is part of their baseline, so the reference
// kernel is compiled for its 4 lanes with no run-time check, and decides every candidate through
// the divider alone, by the same argument as on x86 (IEEE single-precision division).
//
// No reciprocal estimate is used here. The architecture gives FRECPE's estimate to about 8 bits,
// so a bare estimate would decide only quotients up to about 64, and with FRECPS steps the bound
// rests on the exact error of that estimate, which nothing here has established; the x86 scans'
// error argument rests on their instruction sets' documented bounds alone.
#include <algorithm>
#include <array>

#include "divisor_scan_lanes.h"
#include "trial/divisor_scan.h"

namespace trial {
namespace {

constexpr std::array kCompiledPaths = {ScanPath::Plain, ScanPath::Neon};

[[gnu::noinline]] DivisorScan ScanVectorsNeon(std::int32_t n, std::int32_t first,
                                              std::uint32_t vectors) {
  return ScanLanes<4>(n, first, vectors);
}

}  // namespace

std::span<const ScanPath> CompiledPaths() { return kCompiledPaths; }

bool ProcessorRuns(ScanPath path) { return path == ScanPath::Plain || path == ScanPath::Neon; }

ScanPath ChosenPath() { return ScanPath::Neon; }

DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last,
                             ScanTally tally) {
  if (path != ScanPath::Neon) return Tallied(ScanDivisorsPlain(n, first, last), tally);
  // The plain scan takes the candidates below the vector range and the last few that fill no
  // whole vector.
  DivisorScan scan = ScanDivisorsPlain(n, first, std::min(last, kVectorScanFrom - 1));
  const std::int32_t start = std::max(first, kVectorScanFrom);
  if (start <= last) {
    const auto vectors = static_cast<std::uint32_t>(last - start + 1) / 4;
    const auto rest = start + static_cast<std::int32_t>(vectors * 4);
    scan = scan + ScanVectorsNeon(n, start, vectors) + ScanDivisorsPlain(n, rest, last);
  }
  return Tallied(scan, tally);
}

}  // namespace trial
