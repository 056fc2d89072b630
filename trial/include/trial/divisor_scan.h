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

// The ways the scan is compiled; the widest one this processor runs is chosen at run time.
enum class ScanPath {
  Plain,   // one integer division per candidate: any processor
  Sse2,    // 4 candidates at a time
  Avx2,    // 8
  Avx512,  // 16
};

std::span<const ScanPath> CompiledPaths();
std::string_view NameOf(ScanPath path);
bool ProcessorRuns(ScanPath path);
ScanPath WidestRunnablePath();

// Each requires 1 <= first and last < n; an empty range (first > last) scans nothing.
// ScanDivisors takes the widest path this processor runs.
DivisorScan ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last);
DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last);
// The reference: n % b for every candidate b.
DivisorScan ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last);

}  // namespace trial
