// The divisor scan behind both programs' decisions, with every way this build compiles it.
//
// A scan gives every candidate from first to last an exact test of its own remainder: none is
// skipped and nothing stops the scan early, so its cost grows with the number of candidates.
// How a remainder is found is the scan's own: by a division, or, where the quotient n / b stays
// the same over a run of candidates, from the remainder of a candidate before it, exactly in
// integers. So is the order of the tests (a vector makes many at once, and the stepped
// remainders take a long run as every other candidate, and so on): what a scan finds, a count
// and a sum, is the same in any order.
#pragma once

#include <cstdint>

namespace trial {

// What a scan found: the divisors of n among its candidates, counted and summed.
struct Divisors {
  std::uint32_t count = 0;  // how many candidates divide n
  std::uint32_t sum = 0;    // their sum, modulo 2^32

  friend bool operator==(Divisors, Divisors) = default;
};

inline Divisors operator+(Divisors a, Divisors b) {
  return {.count = a.count + b.count, .sum = a.sum + b.sum};
}

// Each requires 1 <= first and last < n; an empty range (first > last) scans nothing.
using RangeScan = Divisors (*)(std::int32_t n, std::int32_t first, std::int32_t last);

// The programs' scan: the chosen path's, or the plain scan for a range of fewer than
// kFewestCandidatesForVectors candidates, whose divisions cost less than asking the processor
// which vectors it runs: where the two cost the same, as scan_benchmark's "asking" family
// measures (HACKING.md, "What chose the constants").
inline constexpr std::int64_t kFewestCandidatesForVectors = 9000;
Divisors ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last);
// The reference: n % b for every candidate b.
Divisors ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last);

}  // namespace trial
