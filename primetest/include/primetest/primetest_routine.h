// primetest: asks for an integer and answers whether it passes the parity test and trial
// division ("Yes") or not ("No").
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace primetest {

// For n of at least 2, true exactly when n is prime; below 2 parity alone decides, so odd n
// give true and even n false. The scan is the one the trial division asks for its range.
bool PrimeTestAnswer(std::int32_t n, trial::RangeScan scan = trial::ScanDivisors);

// The dialogue: prompt, number, answer, and a last line to wait for.
void PrimeTestMain();

}  // namespace primetest
