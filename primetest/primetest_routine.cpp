/*
 * Prompts for one integer, answers Yes or No by parity and then trial division, and waits for a
 * last line before ending.
 */
#include "primetest/primetest_routine.h"

#include <cstdint>

#include "console/console_input.h"
#include "console/console_output.h"
#include "primetest/primetest_answer.h"
#include "trial/trial_division.h"

namespace primetest {

bool PrimeTestAnswer(std::int32_t n, trial::RangeScan scan) {
  // Must come before the parity test, which would reject 2 as even.
  if (n == 2) return true;
  if (n % 2 == 0) return false;
  return !trial::HasDivisorBelow(n, scan);
}

void PrimeTestMain() {
  using namespace console;
  WriteText("vvod n");
  WriteLineEnd();
  IoCheck();

  const std::int32_t n = ReadInteger();
  SkipLine();
  IoCheck();

  WriteText(PrimeTestAnswer(n) ? "Yes" : "No");
  WriteLineEnd();
  IoCheck();

  SkipLine();
  IoCheck();
}

}  // namespace primetest
