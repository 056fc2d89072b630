// primetest's decision apart from its dialogue: for the routine, and for its tests, which give
// it a scan of their own to see the range it asks for.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace primetest {

// For n of at least 2, true exactly when n is prime; below 2 parity alone decides, so odd n
// give true and even n false. The scan is the one the trial division asks for its range.
bool PrimeTestAnswer(std::int32_t n, trial::RangeScan scan = trial::ScanDivisors);

}  // namespace primetest
