#include "console/failure_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console_output.h"
#include "console/console_program.h"
#include "console/pending_io_code.h"
#include "pending_code_fixture.h"

namespace console::test {
namespace {

// Catches what IoCheck raises: the failure comes to this handler, which throws it on to the test.
class IoCheckTest : public PendingCodeTest {
 protected:
  void SetUp() override {
    PendingCodeTest::SetUp();
    replaced_ = SetFailureHandler(ThrowFailure);
  }
  void TearDown() override {
    SetFailureHandler(replaced_);
    PendingCodeTest::TearDown();
  }

  // IoCheck raises nothing but EInOutError.
  static void ThrowFailure(const Exception& failure) {
    throw static_cast<const EInOutError&>(failure);
  }

  // The location of a failure raised by the check, or nothing when it returns.
  template <typename Check>
  static const void* LocationOfFailure(Check check) {
    try {
      check();
    } catch (const EInOutError& failure) {
      return failure.Location();
    }
    return nullptr;
  }

 private:
  FailureHandler replaced_ = nullptr;
};

#if !defined(_WIN32)
// Before any handler is in place (RunConsoleProgram puts one), a failure ends the process as an
// unhandled one does: an abort, not a call through no handler.
TEST(FailureHandlerTest, WithoutAHandlerAFailureAborts) {
  EXPECT_EXIT(
      {
        SetFailureHandler(nullptr);
        RaiseFailure(EInOutError({5, IoCodeOrigin::Platform}, nullptr));
      },
      ::testing::KilledBySignal(SIGABRT), "");
}
#endif

// Two handlers that are put in place and taken away again, never called.
void FirstHandler(const Exception& /*failure*/) { std::abort(); }
void SecondHandler(const Exception& /*failure*/) { std::abort(); }

// Each handler put in place gives back the one it replaces, so that its caller can put that one
// back: the report's write-out puts its own in place for a moment, and the tests theirs.
TEST(FailureHandlerTest, PuttingAHandlerInPlaceGivesBackTheOneItReplaces) {
  const FailureHandler before = SetFailureHandler(FirstHandler);
  EXPECT_EQ(SetFailureHandler(SecondHandler), &FirstHandler);
  EXPECT_EQ(SetFailureHandler(nullptr), &SecondHandler);
  EXPECT_EQ(SetFailureHandler(before), nullptr);
}

TEST_F(IoCheckTest, ReturnsWhenNothingIsPending) { EXPECT_NO_THROW(IoCheck()); }

TEST_F(IoCheckTest, RaisesThePendingCodeAndClearsIt) {
  SetPendingIoCode(kInvalidNumericInput);
  try {
    IoCheck();
    FAIL() << "IoCheck returned with a code pending";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.ErrorCode(), kInvalidNumericInput);
    EXPECT_EQ(failure.Message(), "Invalid numeric input");
    EXPECT_EQ(failure.ClassName(), "EInOutError");
    EXPECT_NE(failure.Location(), nullptr);
  }
  EXPECT_EQ(PendingIoCode(), 0);
  EXPECT_NO_THROW(IoCheck());
}

// Each helper holds one IoCheck call, so each has one return point.
[[gnu::noinline]] void FailingCheck() {
  SetPendingPlatformError(5);
  IoCheck();
}

[[gnu::noinline]] void OtherFailingCheck() {
  SetPendingIoCode(kInvalidNumericInput);
  IoCheck();
}

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
// The target of the direct call instruction that ends just before the address (x86's E8 rel32,
// 64-bit ARM's BL); nothing where that instruction is none.
const void* CallTargetBefore(const void* address) {
  const auto* end = static_cast<const unsigned char*>(address);
#if defined(__aarch64__)
  std::uint32_t word = 0;
  std::memcpy(&word, end - 4, sizeof word);
  if ((word >> 26) != 0x25) return nullptr;  // BL imm26
  const auto words = static_cast<std::int32_t>(word << 6) >> 6;
  return end - 4 + std::int64_t{words} * 4;
#else
  if (end[-5] != 0xE8) return nullptr;
  std::int32_t displacement = 0;
  std::memcpy(&displacement, end - 4, sizeof displacement);
  return end + displacement;
#endif
}
#endif

TEST_F(IoCheckTest, TheLocationIsTheReturnPointOfTheCall) {
  const void* location = LocationOfFailure(FailingCheck);
  ASSERT_NE(location, nullptr);
  // After the helper's entry and before its end: a helper this small is shorter than 256 bytes.
  const auto* helper = reinterpret_cast<const unsigned char*>(&FailingCheck);
  EXPECT_GT(static_cast<const unsigned char*>(location), helper);
  EXPECT_LT(static_cast<const unsigned char*>(location), helper + 256);
  EXPECT_EQ(LocationOfFailure(FailingCheck), location);
  EXPECT_NE(LocationOfFailure(OtherFailingCheck), location);
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
  // The instruction that ends there is the helper's call of IoCheck.
  EXPECT_EQ(CallTargetBefore(location), reinterpret_cast<const void*>(&IoCheck));
#endif
}

struct MessageCase {
  IoError error;
  std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << (c.error.origin == IoCodeOrigin::Platform ? "platform " : "library ") << c.error.code;
}

class IoErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(IoErrorMessageTest, TheTableGivesTheTextElseTheNumber) {
  EXPECT_EQ(EInOutError(GetParam().error, nullptr).Message(), GetParam().message);
}

constexpr IoError Library(std::int32_t code) { return {code, IoCodeOrigin::Library}; }
constexpr IoError Platform(std::int32_t code) { return {code, IoCodeOrigin::Platform}; }

INSTANTIATE_TEST_SUITE_P(
    LibraryCodes, IoErrorMessageTest,
    ::testing::Values(
        MessageCase{Library(2), "File not found"}, MessageCase{Library(3), "Invalid filename"},
        MessageCase{Library(4), "Too many open files"},
        MessageCase{Library(5), "File access denied"},
        MessageCase{Library(100), "Read beyond end of file"},
        MessageCase{Library(101), "Disk full"}, MessageCase{Library(106), "Invalid numeric input"},
        MessageCase{Library(1), "I/O error 1"}, MessageCase{Library(104), "I/O error 104"},
        MessageCase{Library(105), "I/O error 105"}, MessageCase{Library(0), "I/O error 0"},
        MessageCase{Library(-1), "I/O error -1"},
        MessageCase{Library(INT32_MIN), "I/O error -2147483648"}));

#if defined(_WIN32)
// On Windows every error number is looked up as it is: a row's number gets the row's text,
// whatever Windows means by it (3 is ERROR_PATH_NOT_FOUND; 100, 101 and 106 semaphore errors),
// and a number of no row shows the number.
INSTANTIATE_TEST_SUITE_P(PlatformNumbers, IoErrorMessageTest,
                         ::testing::Values(MessageCase{Platform(2), "File not found"},
                                           MessageCase{Platform(3), "Invalid filename"},
                                           MessageCase{Platform(4), "Too many open files"},
                                           MessageCase{Platform(5), "File access denied"},
                                           MessageCase{Platform(100), "Read beyond end of file"},
                                           MessageCase{Platform(101), "Disk full"},
                                           MessageCase{Platform(106), "Invalid numeric input"},
                                           MessageCase{Platform(29), "I/O error 29"},
                                           MessageCase{Platform(109), "I/O error 109"},
                                           MessageCase{Platform(232), "I/O error 232"}));
#else
// On Linux the numbers are errno values: only those that mean what a row of the table means get
// its text; the others, also those equal to a row's number, show the number.
INSTANTIATE_TEST_SUITE_P(PlatformNumbers, IoErrorMessageTest,
                         ::testing::Values(MessageCase{Platform(ENOENT), "File not found"},
                                           MessageCase{Platform(EMFILE), "Too many open files"},
                                           MessageCase{Platform(EACCES), "File access denied"},
                                           MessageCase{Platform(EIO), "I/O error 5"},
                                           MessageCase{Platform(ESRCH), "I/O error 3"},
                                           MessageCase{Platform(EINTR), "I/O error 4"},
                                           MessageCase{Platform(EPIPE), "I/O error 32"},
                                           MessageCase{Platform(100), "I/O error 100"},
                                           MessageCase{Platform(101), "I/O error 101"},
                                           MessageCase{Platform(104), "I/O error 104"},
                                           MessageCase{Platform(105), "I/O error 105"},
                                           MessageCase{Platform(106), "I/O error 106"}));
#endif

std::string Report(std::string_view message, std::uintptr_t offset = 0x255D,
                   std::string_view module_name = "primetest") {
  return std::string(FormatFailureReport("EInOutError", module_name, offset, message).View());
}

TEST(FailureReportTest, NamesClassModuleAndLocationThenTheMessageWithAFullStop) {
  EXPECT_EQ(Report("Invalid numeric input"),
            "Exception EInOutError in module primetest at 0000255D.\r\n"
            "Invalid numeric input.\r\n");
}

TEST(FailureReportTest, TheLocationIsEightUpperCaseHexDigits) {
  EXPECT_EQ(Report("m", 0).substr(0, 54), "Exception EInOutError in module primetest at 00000000.");
  EXPECT_EQ(Report("m", 0xABCDEF12).substr(45, 9), "ABCDEF12.");
}

TEST(FailureReportTest, AFullStopIsAddedOnlyWhereNoneEndsTheMessage) {
  EXPECT_TRUE(Report("Done.").ends_with("\r\nDone.\r\n"));
  EXPECT_TRUE(Report("").ends_with(".\r\n\r\n"));  // an empty message: an empty second line
  EXPECT_TRUE(Report("a.b").ends_with("\r\na.b.\r\n"));
}

// The name is the platform's to give: every byte of it is shown as it is, a folder's
// separator too, and none is an empty name.
TEST(FailureReportTest, NamesTheModuleByTheNameAsItIsGiven) {
  EXPECT_TRUE(
      Report("m", 0, "a\\b/c\n").starts_with("Exception EInOutError in module a\\b/c\n at "));
  EXPECT_TRUE(Report("m", 0, "").starts_with("Exception EInOutError in module  at 00000000."));
}

TEST(FailureReportTest, IsCutAt1023Bytes) {
  const std::string module(2000, 'm');
  const std::string report = Report("lost", 0, module);
  EXPECT_EQ(report.size(), kReportCapacity);
  EXPECT_EQ(report.substr(report.size() - 3), "mmm");
}

}  // namespace
}  // namespace console::test
