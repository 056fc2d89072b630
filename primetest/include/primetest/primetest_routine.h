// primetest: asks for an integer and answers whether it passes the parity test and trial
// division ("Yes") or not ("No").
#pragma once

namespace primetest {

// The dialogue: prompt, number, answer, and a last line to wait for.
void PrimeTestMain();

}  // namespace primetest
