// The divisor scan behind both programs' decisions, with every way this build compiles it.
//
// A scan gives every candidate from first to last, in increasing order, an exact test of its own
// remainder: none is skipped and nothing stops the scan early, so its cost grows with the
// number of candidates. How a remainder is found is the scan's own: by a division, or, where
// the quotient n / b stays the same over a run of candidates, from the remainder of the
// candidate before it, exactly in integers.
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

// Each requires 1 <= first and last < n; an empty range (first > last) scans nothing.
using RangeScan = DivisorScan (*)(std::int32_t n, std::int32_t first, std::int32_t last);

// The instruction sets a scan can be compiled for.
enum class ScanPath {
  Plain,        // one integer division per candidate: any processor
  ScalarSteps,  // stepped remainders on plain registers: any processor
  Sse2,         // 128-bit vectors: every x86 processor of the last twenty years
  Avx2,         // 256-bit vectors
  Avx512,       // 512-bit vectors, with AVX-512 BW's 16-bit lanes
  Neon,         // 128-bit vectors: every 64-bit ARM processor, most 32-bit ones
  Vsx,          // 128-bit vectors: every POWER8 and later
  Vx,           // 128-bit vectors: the z/Architecture vector facility, z13 and later
};

// One instruction set's scans as this build compiles them.
struct CompiledPath {
  ScanPath path;
  std::string_view name;
  bool (*processor_runs)();
  // The shipped scan: stepped remainders where runs of candidates share their quotient, the
  // divider below that.
  RangeScan scan;
  // The divider alone over the whole range: the part of the shipped scan below the stepped
  // remainders, kept whole to be tested and measured on its own.
  RangeScan division_scan;
};

// The paths this build compiles, in the order of preference: the programs take the first one
// that the processor runs. The plain path comes last and runs everywhere.
std::span<const CompiledPath> CompiledPaths();

// The name of a compiled path, "not compiled" for another.
std::string_view NameOf(ScanPath path);
// Whether this build compiles the path and this processor runs it.
bool ProcessorRuns(ScanPath path);
// The path ScanDivisors takes on this processor for a range long enough for vectors.
ScanPath ChosenPath();

// The programs' scan: the chosen path's, or the plain scan for a range of fewer than
// kFewestCandidatesForVectors candidates, whose divisions cost less than asking the processor
// which vectors it runs. Measured on a virtual Zen 5 (bench/scan_benchmark.cpp, "asking"): the
// asking takes 13 to 15 microseconds, and a whole primetest range asked for costs as much as
// the plain scan of it at about 8800 candidates (1.03 to 1.15 times at 8191, 0.80 to 0.86 at
// 10007).
inline constexpr std::int64_t kFewestCandidatesForVectors = 9000;
DivisorScan ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last);
// The path's shipped scan; the plain scan where this build does not compile the path or this
// processor does not run it.
DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last);
// The reference: n % b for every candidate b.
DivisorScan ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last);

}  // namespace trial
