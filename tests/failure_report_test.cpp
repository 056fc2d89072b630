#include <gtest/gtest.h>

#include <string>

#include "console/console_output.h"
#include "console/console_program.h"
#include "console/io_error_code.h"
#include "pending_code_fixture.h"

namespace console::testing {
namespace {

using IoCheckTest = PendingCodeTest;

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
[[gnu::noinline]] const void* FailingCheckLocation() {
  SetPendingIoCode(5);
  try {
    IoCheck();
  } catch (const Exception& failure) {
    return failure.Location();
  }
  return nullptr;
}

[[gnu::noinline]] const void* OtherFailingCheckLocation() {
  SetPendingIoCode(kInvalidNumericInput);
  try {
    IoCheck();
  } catch (const Exception& failure) {
    return failure.Location();
  }
  return nullptr;
}

TEST_F(IoCheckTest, TheLocationIsTheReturnPointOfTheCall) {
  const void* location = FailingCheckLocation();
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(FailingCheckLocation(), location);
  EXPECT_NE(OtherFailingCheckLocation(), location);
}

struct MessageCase {
  std::int32_t code;
  std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.code; }

class IoErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(IoErrorMessageTest, TheTableGivesTheTextElseTheNumber) {
  EXPECT_EQ(EInOutError(GetParam().code, nullptr).Message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IoErrorMessageTest,
    ::testing::Values(MessageCase{2, "File not found"}, MessageCase{3, "Invalid filename"},
                      MessageCase{4, "Too many open files"},
                      MessageCase{5, "File access denied"},  // a platform number counts too
                      MessageCase{100, "Read beyond end of file"}, MessageCase{101, "Disk full"},
                      MessageCase{106, "Invalid numeric input"}, MessageCase{1, "I/O error 1"},
                      MessageCase{9, "I/O error 9"}, MessageCase{32, "I/O error 32"},
                      MessageCase{104, "I/O error 104"}, MessageCase{105, "I/O error 105"},
                      MessageCase{0, "I/O error 0"}, MessageCase{-1, "I/O error -1"},
                      MessageCase{INT32_MIN, "I/O error -2147483648"}));

std::string Report(std::string_view message, std::uintptr_t offset = 0x255D,
                   std::string_view module = "primetest") {
  char text[kReportCapacity];
  const std::size_t length = FormatFailureReport("EInOutError", module, offset, message, text);
  return {text, length};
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

TEST(FailureReportTest, IsCutAt1023Bytes) {
  const std::string module(2000, 'm');
  const std::string report = Report("lost", 0, module);
  EXPECT_EQ(report.size(), kReportCapacity);
  EXPECT_EQ(report.substr(report.size() - 3), "mmm");
}

}  // namespace
}  // namespace console::testing
