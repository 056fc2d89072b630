/*
 * Runs the perfecttest program as a process of its own and checks its exit code, its output and
 * its error output. The parameterized cases supply the whole input at once and compare the
 * finished run; the interactive ones type step by step to find out when output arrives. Prompts
 * carry no line end, so successive prompts and the verdict run together in the expected text.
 * Their number shows how many requests the program made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "dialogue_cases.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

// A function, so that Programs() is asked while a test runs and not while globals are being
// initialized.
const Command& Perfecttest() { return Programs().perfecttest; }
const std::string& Module() { return Programs().perfecttest_module; }
const std::string& kPrompt = kPerfecttestPrompt;
std::string Prompts(int count) { return PerfecttestPrompts(count); }

class PerfecttestDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(PerfecttestDialogueTest, GivesTheVerdictAndExitsWithZero) {
  const RunResult run = RunProgram(Perfecttest(), {.input = GetParam().input});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, "");
}

// The second line end after a number answers the wait for one more line that follows the verdict;
// the case with just 6 shows that the end of input serves as well. In the case with six requests
// and 28, $FFFFFFFA is the pattern for -6, and the 6 behind the 0 is discarded with its line, so
// the requests get 0, -5, -2147483648, -6, 0 and 28.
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
    CaseName<DialogueCase>);

TEST(PerfecttestProcessTest, TheTwoRequestExampleIsOneLineOf73Bytes) {
  const RunResult run = RunProgram(Perfecttest(), {.input = "-1\n6\n\n"});
  // Two prompts of 25 bytes, 21 for the verdict and 2 for the line end.
  EXPECT_EQ(run.out.size(), 73U);
}

class PerfecttestFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PerfecttestFailureTest, IsReportedWithExitCodeOne) {
  ExpectFailure(Perfecttest(), Module(), GetParam());
}

// The prompt count tells which request met the end. With 0 and no line end, the end is met while
// looking for the end of the token, so no second prompt appears; with 0 and a line end, the
// program must ask again to find out. The input with abc is split into two literals because a, b
// and c are hex digits and would be swallowed by the escape.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PerfecttestFailureTest,
    ::testing::Values(
        FailureCase{.name = "MalformedAtTheFirstRequest",
                    .input = "abc\n6\n\n",
                    .out = Prompts(1),
                    .message_line = "Invalid numeric input\\."},
        FailureCase{.name = "EmptyInput",
                    .input = "",
                    .out = Prompts(1),
                    .message_line = "Read beyond end of file\\."},
        FailureCase{.name = "OnlyNonPositiveNumbers",
                    .input = "0\n-3\n",
                    .out = Prompts(3),
                    .message_line = "Read beyond end of file\\."},
        FailureCase{.name = "NonPositiveWithoutLineEnd",
                    .input = "0",
                    .out = Prompts(1),
                    .message_line = "Read beyond end of file\\."},
        // A marker behind the line counts like input that ends there: one more request meets it.
        FailureCase{.name = "NonPositiveThenTheEndMarker",
                    .input = "0\n\x1a",
                    .out = Prompts(2),
                    .message_line = "Read beyond end of file\\."},
        FailureCase{.name = "NonPositiveThenTheEnd",
                    .input = "0\n",
                    .out = Prompts(2),
                    .message_line = "Read beyond end of file\\."},
        FailureCase{.name = "MalformedAfterTheEndMarkerIsNeverRead",
                    .input = "-1\x1a"
                             "abc\n",
                    .out = Prompts(1),
                    .message_line = "Read beyond end of file\\."}),
    CaseName<FailureCase>);

// The first block of 128 bytes fails during the sixth prompt, and that prompt's check reports it;
// with one request the output fails only at the end. Different statements, different locations.
TEST(PerfecttestProcessTest, APipeWithoutAReaderFailsAtTheStatementThatWrites) {
  // Six prompts are 150 bytes, so a block is written in mid-dialogue.
  const RunResult early = RunProgram(
      Perfecttest(), {.input = "0\n0\n0\n0\n0\n6\n\n", .output_setup = OutputSetup::BrokenPipe});
  // One prompt and the verdict are 48 bytes, too few to fill a block.
  const RunResult late =
      RunProgram(Perfecttest(), {.input = "6\n\n", .output_setup = OutputSetup::BrokenPipe});
  for (const RunResult* run : {&early, &late}) {
    SCOPED_TRACE(run == &early ? "at the sixth prompt" : "at the end");
    EXPECT_EQ(run->exit_code, 1);
    EXPECT_EQ(run->out, "");
    EXPECT_THAT(run->err, IsReport(Module(), IoErrorLine(Programs().errors.reader_gone)));
  }
  EXPECT_NE(early.err, late.err);
}

TEST(PerfecttestPipeTest, TheFirstBlockLeavesDuringTheSixthPromptBeforeItsNumber) {
  InteractiveSession session(Perfecttest(), Channel::Pipes);
  session.Type("0\n0\n0\n0\n0\n");
  // 128 bytes arrive while the program waits for the sixth number: five prompts and "Vve".
  ASSERT_TRUE(session.WaitFor(Prompts(5) + "Vve"));
  // The sixth number is typed only now, which proves that the block did not wait for it.
  session.Type("6\n\n");
  std::string rest;
  EXPECT_EQ(session.Finish(rest), 0);
  EXPECT_EQ(rest, "dite naturalnoe chislochislo 6 sovershennoe\r\n");
}

TEST(PerfecttestTerminalTest, ShowsThePromptBeforeWaitingAndAgainAfterARejectedNumber) {
  InteractiveSession terminal(Perfecttest(), Channel::Terminal);
  ASSERT_TRUE(terminal.WaitFor(kPrompt));
  TypeLine(terminal, "0");
  // The terminal echoes what is typed, so the echo stands before the program's next output.
  ASSERT_TRUE(terminal.WaitFor(Echo("0") + kPrompt));
  TypeLine(terminal, "28");
  ASSERT_TRUE(terminal.WaitFor(Echo("28") + "chislo 28 sovershennoe\r\n"));
  EXPECT_TRUE(WaitingForTheLastLine(terminal));
  // Releases the program from its last wait; the echo of this line is all that is left to read.
  TypeLine(terminal, "");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 0);
  EXPECT_EQ(rest, Echo(""));
  EXPECT_EQ(terminal.ErrorOutput(), "");
}

}  // namespace
}  // namespace console::test
