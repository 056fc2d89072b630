// The divisor scan behind both programs' decisions, with every way it is compiled.
//
// A scan tests every candidate from first to last, each by itself: whether it divides n is
// decided from n and that candidate alone, and no candidate is skipped or stops the scan.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace trial {

struct DivisorScan {
  std::uint32_t count = 0;  // how many candidates divide n
  std::uint32_t sum = 0;    // their sum, modulo 2^32

  friend bool operator==(DivisorScan, DivisorScan) = default;
};

inline DivisorScan operator+(DivisorScan a, DivisorScan b) {
  return {.count = a.count + b.count, .sum = a.sum + b.sum};
}

// The ways the scan is compiled. The IEEE paths decide every candidate through the divider alone
// and are the references of the mixed ones, which keep the divider and the multiply-add units
// busy side by side with reciprocal estimates.
enum class ScanPath {
  Plain,        // one integer division per candidate: any processor
  Sse2,         // 4 candidates at a time, through the divider
  Avx2,         // 8
  Avx512,       // 16
  Sse2Mixed,    // 4 at a time, the divider and reciprocal estimates side by side
  Avx2Mixed,    // 8, with fused multiply-adds
  Avx512Mixed,  // 16
  Neon,         // 4, through the divider: 64-bit ARM
};

// What a scan must find: the programs need only one of the two, and a scan that finds less is
// faster. A tally that leaves out the count or the sum gives 0 for it.
enum class ScanTally { CountAndSum, Count, Sum };

std::span<const ScanPath> CompiledPaths();
std::string_view NameOf(ScanPath path);
bool ProcessorRuns(ScanPath path);
// The path ScanDivisors takes on this processor: the fastest measured of those it runs.
ScanPath ChosenPath();

// Each requires 1 <= first and last < n; an empty range (first > last) scans nothing.
DivisorScan ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last,
                         ScanTally tally = ScanTally::CountAndSum);
DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last,
                             ScanTally tally = ScanTally::CountAndSum);
// The reference: n % b for every candidate b.
DivisorScan ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last);
// What the tally keeps of a scan.
DivisorScan Tallied(DivisorScan scan, ScanTally tally);

}  // namespace trial
