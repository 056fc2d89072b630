// perfecttest's verdict apart from its dialogue: for the routine, and for its tests, which give
// it a scan of their own to see the range it asks for.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace perfecttest {

// Whether n equals the sum, modulo 2^32, of its divisors from 1 to n div 2. The scan is the one
// the divisor sum asks for its range.
bool IsPerfect(std::int32_t n, trial::RangeScan scan = trial::ScanDivisors);

}  // namespace perfecttest
