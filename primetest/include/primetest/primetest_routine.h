// primetest: asks for an integer and answers whether it passes the parity test and trial
// division ("Yes") or not ("No").
#pragma once

#include <cstdint>

namespace primetest {

// For n of at least 2, true exactly when n is prime; below 2 parity alone decides, so odd n
// give true and even n false.
bool PrimeTestAnswer(std::int32_t n);

// The dialogue: prompt, number, answer, and a last line to wait for.
void PrimeTestMain();

}  // namespace primetest
