#include "perfecttest/perfecttest_routine.h"

#include <cstdint>

#include "console/console_input.h"
#include "console/console_output.h"
#include "perfecttest/perfecttest_verdict.h"
#include "trial/trial_division.h"

namespace perfecttest {

bool IsPerfect(std::int32_t n, trial::RangeScan scan) {
  return static_cast<std::uint32_t>(n) == trial::SumOfDivisorsUpToHalf(n, scan);
}

// Every statement stands in this routine itself, so that each failure report locates it here.
void PerfectTestMain() {
  using namespace console;
  std::int32_t n = 0;
  for (;;) {
    WriteText("Vvedite naturalnoe chislo");
    FlushOutput();
    IoCheck();

    n = ReadInteger();
    SkipLine();
    IoCheck();
    if (n >= 1) break;

    // Input that ends before a number of at least 1 fails the request instead of prompting
    // for ever.
    ExpectMoreInput();
    IoCheck();
  }

  const bool perfect = IsPerfect(n);

  WriteText("chislo ");
  WriteInteger(n);
  WriteText(perfect ? " sovershennoe" : " ne sovershennoe");
  WriteLineEnd();
  IoCheck();

  SkipLine();
  IoCheck();
}

}  // namespace perfecttest
