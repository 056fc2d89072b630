// perfecttest: asks for a natural number until it gets one and says whether it is perfect, that
// is equal to the sum of its divisors below itself.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace perfecttest {

// Whether n equals the sum, modulo 2^32, of its divisors from 1 to n div 2. The scan is the one
// the divisor sum asks for its range.
bool IsPerfect(std::int32_t n, trial::RangeScan scan = trial::ScanDivisors);

// The dialogue: prompt until a number of at least 1, verdict, and a last line to wait for.
void PerfectTestMain();

}  // namespace perfecttest
