#include "perfecttest/perfect_test.h"

#include "console/console_input.h"
#include "console/console_output.h"
#include "trial/trial_division.h"

namespace perfecttest {
namespace {

// Repeats the prompt until a number of at least 1 is read. Input that ends before one arrives
// fails the request instead of prompting for ever.
std::int32_t RequestNaturalNumber() {
  using namespace console;
  for (;;) {
    WriteText("Vvedite naturalnoe chislo");
    FlushOutput();
    IoCheck();

    const std::int32_t n = ReadInteger();
    SkipLine();
    IoCheck();
    if (n >= 1) return n;

    ExpectMoreInput();
    IoCheck();
  }
}

}  // namespace

bool IsPerfect(std::int32_t n) {
  return static_cast<std::uint32_t>(n) == trial::SumOfDivisorsUpToHalf(n);
}

void PerfectTestMain() {
  using namespace console;
  const std::int32_t n = RequestNaturalNumber();

  WriteText("chislo ");
  WriteInteger(n);
  WriteText(IsPerfect(n) ? " sovershennoe" : " ne sovershennoe");
  WriteLineEnd();
  IoCheck();

  SkipLine();
  IoCheck();
}

}  // namespace perfecttest
