// The trial-division scans of the two programs. Every candidate gets its own test of whether it
// divides n: none is skipped and no scan stops early, so the cost depends on n alone.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace trial {

// Each takes the scan it asks for its range (the programs' own, or one that a test watches).

// primetest's scan: the divisors of n among the b from 2 to n - 1; none when that range is empty.
Divisors DivisorsBelow(std::int32_t n, RangeScan scan = ScanDivisors);
// Whether some b from 2 to n - 1 divides n.
bool HasDivisorBelow(std::int32_t n, RangeScan scan = ScanDivisors);

// perfecttest's scan: the divisors of n among the i from 1 to n div 2; none when n is below 2.
Divisors DivisorsUpToHalf(std::int32_t n, RangeScan scan = ScanDivisors);
// Their sum, modulo 2^32.
std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n, RangeScan scan = ScanDivisors);

}  // namespace trial
