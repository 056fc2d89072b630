#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

const Command& Perfecttest() { return Programs().perfecttest; }
const std::string& Module() { return Programs().perfecttest_module; }
const std::string kPrompt = "Vvedite naturalnoe chislo";

std::string Prompts(int count) {
  std::string prompts;
  for (int i = 0; i < count; ++i) prompts += kPrompt;
  return prompts;
}

struct DialogueCase {
  const char* name;
  std::string input;
  std::string out;
};

void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }

class PerfecttestDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(PerfecttestDialogueTest, GivesTheVerdictAndExitsWithZero) {
  const RunResult run = RunProgram(Perfecttest(), {.input = GetParam().input});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PerfecttestDialogueTest,
    ::testing::Values(DialogueCase{"RepeatsThePromptAfterANonPositiveNumber", "-1\n6\n\n",
                                   Prompts(2) + "chislo 6 sovershennoe\r\n"},
                      DialogueCase{"EveryNonPositiveRequestIsRepeated",
                                   "0\n-5\n-2147483648\n$FFFFFFFA\n0 6\n28\n\n",
                                   Prompts(6) + "chislo 28 sovershennoe\r\n"},
                      DialogueCase{"NotPerfect", "12\n\n",
                                   Prompts(1) + "chislo 12 ne sovershennoe\r\n"},
                      DialogueCase{"One", "1\n\n", Prompts(1) + "chislo 1 ne sovershennoe\r\n"},
                      DialogueCase{"TheNumberIsWrittenNotEchoed", "028\n\n",
                                   Prompts(1) + "chislo 28 sovershennoe\r\n"},
                      DialogueCase{"BlankLinesAreNoRequest", "\n\n \n496\n\n",
                                   Prompts(1) + "chislo 496 sovershennoe\r\n"},
                      DialogueCase{"InputEndingRightAfterTheNumber", "6",
                                   Prompts(1) + "chislo 6 sovershennoe\r\n"},
                      DialogueCase{"SixRequestsPassABlock", "0\n0\n0\n0\n0\n6\n\n",
                                   Prompts(6) + "chislo 6 sovershennoe\r\n"},
                      DialogueCase{"TheSumWraps", "2147483646\n\n",
                                   Prompts(1) + "chislo 2147483646 ne sovershennoe\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PerfecttestProcessTest, TheTwoRequestExampleIsOneLineOf73Bytes) {
  const RunResult run = RunProgram(Perfecttest(), {.input = "-1\n6\n\n"});
  EXPECT_EQ(run.out.size(), 73U);
}

struct FailureCase {
  const char* name;
  std::string input;
  OutputSetup output_setup;
  std::string out;
  std::string message_line;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PerfecttestFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PerfecttestFailureTest, IsReportedWithExitCodeOne) {
  const FailureCase& c = GetParam();
  const RunResult run =
      RunProgram(Perfecttest(), {.input = c.input, .output_setup = c.output_setup});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_THAT(run.err, IsReport(Module(), c.message_line));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PerfecttestFailureTest,
    ::testing::Values(
        FailureCase{"MalformedAtTheFirstRequest", "abc\n6\n\n", OutputSetup::Pipe, Prompts(1),
                    "Invalid numeric input\\."},
        FailureCase{"EmptyInput", "", OutputSetup::Pipe, Prompts(1), "Read beyond end of file\\."},
        FailureCase{"OnlyNonPositiveNumbers", "0\n-3\n", OutputSetup::Pipe, Prompts(3),
                    "Read beyond end of file\\."},
        FailureCase{"NonPositiveWithoutLineEnd", "0", OutputSetup::Pipe, Prompts(1),
                    "Read beyond end of file\\."},
        // A marker behind the line counts like input that ends there: one more request meets it.
        FailureCase{"NonPositiveThenTheEndMarker", "0\n\x1a", OutputSetup::Pipe, Prompts(2),
                    "Read beyond end of file\\."},
        FailureCase{"NonPositiveThenTheEnd", "0\n", OutputSetup::Pipe, Prompts(2),
                    "Read beyond end of file\\."},
        FailureCase{"MalformedAfterTheEndMarkerIsNeverRead",
                    "-1\x1a"
                    "abc\n",
                    OutputSetup::Pipe, Prompts(1), "Read beyond end of file\\."}),
    [](const auto& info) { return std::string(info.param.name); });

// The first block of 128 bytes fails during the sixth prompt, and that prompt's check reports it;
// with one request the output fails only at the end. Different statements, different locations.
TEST(PerfecttestProcessTest, APipeWithoutAReaderFailsAtTheStatementThatWrites) {
  const RunResult early = RunProgram(
      Perfecttest(), {.input = "0\n0\n0\n0\n0\n6\n\n", .output_setup = OutputSetup::BrokenPipe});
  const RunResult late =
      RunProgram(Perfecttest(), {.input = "6\n\n", .output_setup = OutputSetup::BrokenPipe});
  for (const RunResult* run : {&early, &late}) {
    SCOPED_TRACE(run == &early ? "at the sixth prompt" : "at the end");
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_EQ(run->out, "");
    EXPECT_THAT(run->err, IsReport(Module(), IoErrorLine(Programs().reader_gone)));
  }
  EXPECT_NE(early.err, late.err);
}

TEST(PerfecttestPipeTest, TheFirstBlockLeavesDuringTheSixthPromptBeforeItsNumber) {
  InteractiveSession session(Perfecttest(), Channel::Pipes);
  session.Type("0\n0\n0\n0\n0\n");
  // 128 bytes arrive while the program waits for the sixth number: five prompts and "Vve".
  ASSERT_TRUE(session.WaitFor(Prompts(5) + "Vve"));
  session.Type("6\n\n");
  std::string rest;
  EXPECT_EQ(session.Finish(rest), 0);
  EXPECT_EQ(rest, "dite naturalnoe chislochislo 6 sovershennoe\r\n");
}

TEST(PerfecttestTerminalTest, ShowsThePromptBeforeWaitingAndAgainAfterARejectedNumber) {
  InteractiveSession terminal(Perfecttest(), Channel::Terminal);
  ASSERT_TRUE(terminal.WaitFor(kPrompt));
  TypeLine(terminal, "0");
  ASSERT_TRUE(terminal.WaitFor(Echo("0") + kPrompt));
  TypeLine(terminal, "28");
  ASSERT_TRUE(terminal.WaitFor(Echo("28") + "chislo 28 sovershennoe\r\n"));
  EXPECT_TRUE(WaitingForTheLastLine(terminal));
  TypeLine(terminal, "");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 0);
  EXPECT_EQ(rest, Echo(""));
  EXPECT_EQ(terminal.ErrorOutput(), "");
}

}  // namespace
}  // namespace console::test
