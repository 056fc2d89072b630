// How a vector path splits a range of candidates: the plain scan for the smallest, where the
// division scan is not exact, the division scan where runs of one quotient are short, and the
// stepped remainders where they are long, run by run of one quotient. Shared by every
// platform's table of paths and its kernels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "trial/divisor_scan.h"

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

}  // namespace trial
