// How a vector path splits a range of candidates: the plain scan for the smallest, where the
// division scan is not exact, the division scan where runs of one quotient are short, and the
// stepped remainders where they are long. Shared by every platform's table of paths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "trial/scan_paths.h"

namespace trial {

// The division scan is exact from this candidate on (the argument stands beside it, in
// vector_scans.inc); below it the plain scan serves.
inline constexpr std::int32_t kDivisionScanFrom = 4096;

// Where the quotient q = n / b stays the same for at least about this many candidates, stepping
// each remainder from the one before it beats dividing: a run costs its start and whatever
// the kernel's last chunk scans past its end, and pays off only when long. Any value over a wide
// range does as well, by scan_benchmark's whole ranges with it changed (HACKING.md, "What
// chose the constants").
inline constexpr std::uint32_t kShortestSteppedRun = 64;

// The largest r with r * r <= x.
constexpr std::uint32_t IntegerSquareRoot(std::uint32_t x) {
  std::uint32_t root = 0;
  for (std::uint32_t bit = std::uint32_t{1} << 15; bit != 0; bit >>= 1) {
    const std::uint32_t candidate = root | bit;
    if (candidate * candidate <= x) root = candidate;
  }
  return root;
}

// The first candidate from which on the stepped remainders take over: the first b with
// n / b <= sqrt(n / kShortestSteppedRun), where a run of one quotient q spans about n / q^2
// candidates. Past n - 1 when no run is long enough.
constexpr std::int32_t SteppingFrom(std::int32_t n) {
  const auto dividend = static_cast<std::uint32_t>(n);
  const std::uint32_t largest_quotient = IntegerSquareRoot(dividend / kShortestSteppedRun);
  return static_cast<std::int32_t>(dividend / (largest_quotient + 1) + 1);
}

// The part of first..last that lies in from..to, empty (first > last) when none does.
struct Part {
  std::int32_t first;
  std::int32_t last;
};

constexpr Part Within(std::int32_t first, std::int32_t last, std::int32_t from, std::int32_t to) {
  return {std::max(first, from), std::min(last, to)};
}

// kDivide scans candidates from kDivisionScanFrom on.
template <RangeScan kDivide>
Divisors DivisionScan(std::int32_t n, std::int32_t first, std::int32_t last) {
  const Part plain = Within(first, last, first, kDivisionScanFrom - 1);
  const Part divided = Within(first, last, kDivisionScanFrom, last);
  Divisors scan = ScanDivisorsPlain(n, plain.first, plain.last);
  if (divided.first <= divided.last) scan = scan + kDivide(n, divided.first, divided.last);
  return scan;
}

// kStep scans any candidates of at least 1: the remainders it steps are exact integers.
template <RangeScan kDivide, RangeScan kStep>
Divisors SteppedScan(std::int32_t n, std::int32_t first, std::int32_t last) {
  const std::int32_t stepped_from = SteppingFrom(n);
  const Part stepped = Within(first, last, stepped_from, last);
  Divisors scan = DivisionScan<kDivide>(n, first, std::min(last, stepped_from - 1));
  if (stepped.first <= stepped.last) scan = scan + kStep(n, stepped.first, stepped.last);
  return scan;
}

// A table's row for a vector set: its shipped scan, stepped above the division scan, and the
// division scan alone.
template <RangeScan kDivide, RangeScan kStep>
constexpr CompiledPath VectorSetPath(ScanPath path, std::string_view name,
                                     bool (*processor_runs)()) {
  return {.path = path,
          .name = name,
          .processor_runs = processor_runs,
          .scan = SteppedScan<kDivide, kStep>,
          .division_scan = DivisionScan<kDivide>};
}

// A scan of the candidates first..last of one run of the quotient q, which all have it.
using RunScan = Divisors (*)(std::uint32_t n, std::uint32_t q, std::uint32_t first,
                             std::uint32_t last);

// Any candidates of at least 1, run by run of one quotient. Every interval end is worked out in
// 32-bit unsigned integers: a run ends at n / q, at most last + 1 <= n.
template <RunScan kScanRun>
Divisors ScanRunByRun(std::int32_t n, std::int32_t first, std::int32_t last) {
  const auto dividend = static_cast<std::uint32_t>(n);
  const auto final = static_cast<std::uint32_t>(last);
  Divisors scan;
  for (auto b = static_cast<std::uint32_t>(first); b <= final;) {
    const std::uint32_t q = dividend / b;
    const std::uint32_t run_last = std::min(dividend / q, final);
    scan = scan + kScanRun(dividend, q, b, run_last);
    b = run_last + 1;
  }
  return scan;
}

// A vector set's width in bytes and its stepping kernel's shape: the vectors of remainders in
// flight and the steps between two looks at their minimum. What vector_scans.inc needs of a Set
// besides its lane test.
template <int kBytes, int kInFlight, int kSteps>
struct Shape {
  static constexpr int kVectorBytes = kBytes;
  static constexpr int kVectorsInFlight = kInFlight;
  static constexpr int kStepsPerChunk = kSteps;
};

// The stepped remainders on plain registers (scalar_steps.cpp): any candidates of at least 1.
Divisors ScanByScalarSteps(std::int32_t n, std::int32_t first, std::int32_t last);

inline bool RunsEverywhere() { return true; }

// The path this processor takes (ChosenPath): each table's source defines it, asking the
// processor once.
ScanPath PathThisProcessorTakes();

// The first row of a table that the processor runs, each row asked in turn: for tables whose
// rows ask the system nothing, or one cheap call.
inline ScanPath FirstRowThatRuns(std::span<const CompiledPath> table) {
  for (const CompiledPath& row : table) {
    if (row.processor_runs()) return row.path;
  }
  return ScanPath::Plain;
}

// The row before the plain one in each table whose vectors a processor may lack: the stepped
// remainders without vectors. Below them it divides as the plain scan.
inline constexpr CompiledPath kScalarStepsPath = {
    .path = ScanPath::ScalarSteps,
    .name = "scalar_steps",
    .processor_runs = RunsEverywhere,
    .scan = SteppedScan<ScanDivisorsPlain, ScanByScalarSteps>,
    .division_scan = ScanDivisorsPlain};

// The last row of every platform's table.
inline constexpr CompiledPath kPlainPath = {.path = ScanPath::Plain,
                                            .name = "plain",
                                            .processor_runs = RunsEverywhere,
                                            .scan = ScanDivisorsPlain,
                                            .division_scan = ScanDivisorsPlain};

}  // namespace trial
