/*
 * Runs primetest as a child process and checks what can be seen from outside: exit code, standard
 * output and standard error. Runs with fixed input go through RunProgram, which hands back all
 * three at once, and two parameterized suites feed it tables of dialogues and of stream failures.
 * Where timing or a terminal matters, an InteractiveSession is driven step by step instead: wait
 * for output, type, then Finish for the exit code and the output not yet taken.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "code_map.h"
#include "dialogue_cases.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

const Command& Primetest() { return Programs().primetest; }
const std::string& Module() { return Programs().primetest_module; }

class PrimetestDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(PrimetestDialogueTest, AnswersAndExitsWithZero) {
  // The output must be byte for byte the same whether a reader or a disk file receives it, so each
  // dialogue runs once for each.
  for (const OutputSetup output : {OutputSetup::Pipe, OutputSetup::File}) {
    SCOPED_TRACE(NameOf(output));
    const RunResult run = RunProgram(
        Primetest(),
        {.input = GetParam().input, .input_setup = InputSetup::File, .output_setup = output});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
  }
}

// These hold the complete standard output of a run, prompt and answer together, because the tests
// compare them with everything the program wrote.
const std::string& kYes = kPrimetestYes;
const std::string& kNo = kPrimetestNo;

// The numbers sit at the edges of a signed 32-bit integer. $FFFFFFFF has all 32 bits set and so
// reads as -1, for which Yes is expected, while -2147483648 is even and gives No. 2147483647 is
// prime; 2147483645 is 5 * 429496729. In the EndMarker case the byte 0x1A directly after the digit
// must end the number without making it malformed.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PrimetestDialogueTest,
    ::testing::Values(DialogueCase{"Prime", "17\r\n\r\n", kYes},
                      DialogueCase{"Composite", "9\n\n", kNo},
                      DialogueCase{"EmptyInputReadsAsZero", "", kNo},
                      DialogueCase{"LastLineWithoutLineEnd", "7", kYes},
                      DialogueCase{"RestOfLineDiscarded", "7 abc\nanything at all\n", kYes},
                      DialogueCase{"OnlyTheFirstNumber", "5 6\n", kYes},
                      DialogueCase{"BlankLinesBefore", "\n\r\n  \t\n97\n\n", kYes},
                      DialogueCase{"HexNegativeIsOdd", "$FFFFFFFF\n\n", kYes},
                      DialogueCase{"Smallest", "-2147483648\n\n", kNo},
                      DialogueCase{"Two", "2\n\n", kYes},
                      DialogueCase{"LargestPrime", "2147483647\n\n", kYes},
                      DialogueCase{"LargestOddComposite", "2147483645\n\n", kNo},
                      DialogueCase{"EndMarker", "3\x1a\n", kYes}),
    CaseName<DialogueCase>);

TEST(PrimetestProcessTest, AnInputPipeIsReadLikeAFile) {
  const RunResult run = RunProgram(Primetest(), {.input = "25\n\n"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kNo);
}

TEST(PrimetestProcessTest, AMalformedNumberIsReportedAfterThePrompt) {
  for (const OutputSetup output : {OutputSetup::Pipe, OutputSetup::File}) {
    SCOPED_TRACE(NameOf(output));
    const RunResult run = RunProgram(Primetest(), {.input = "abc\n\n", .output_setup = output});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "vvod n\r\n");  // written out before the report
    // The second argument is a regular expression, hence the escaped full stop.
    EXPECT_THAT(run.err, IsReport(Module(), "Invalid numeric input\\."));
  }
}

TEST(PrimetestProcessTest, AFailingWriteOutBeforeTheReportIsReportedInstead) {
  // The prompt is still held for the pipe when the number fails; writing it out fails too.
  const RunResult run =
      RunProgram(Primetest(), {.input = "abc\n", .output_setup = OutputSetup::BrokenPipe});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(Module(), IoErrorLine(Programs().errors.reader_gone)));
}

// With standard error closed there is no report to inspect, so only the exit code and the prompt
// can show that the failure was handled.
TEST(PrimetestProcessTest, AReportThatCannotBeWrittenStillEndsWithOne) {
  const RunResult run = RunProgram(Primetest(), {.input = "abc\n", .error_closed = true});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "vvod n\r\n");
}

TEST(PrimetestProcessTest, TheLocationIsStableAndNamesTheFailingStatement) {
  const RunResult first = RunProgram(Primetest(), {.input = "abc\n"});
  // 12x must fail as a whole and not be read as 12, unlike "7 abc", where a space ends the number.
  const RunResult second = RunProgram(Primetest(), {.input = "12x\n"});
  // The input is valid here, so the closed output makes the prompt fail, a different statement
  // from the one that reads the number.
  const RunResult other =
      RunProgram(Primetest(), {.input = "1\n", .output_setup = OutputSetup::Closed});
  // The two runs are separate processes that may be loaded at different addresses, yet their
  // reports must agree to the last character, location included.
  EXPECT_EQ(first.err, second.err);
  const std::vector<std::uintptr_t> number = ReportedLocations(first.err);
  const std::vector<std::uintptr_t> prompt = ReportedLocations(other.err);
  // Exactly one location is required before element 0 is read below; the report is printed if that
  // does not hold.
  ASSERT_EQ(number.size(), 1U) << first.err;
  ASSERT_EQ(prompt.size(), 1U) << other.err;
  EXPECT_NE(number[0], prompt[0]);
}

TEST(PrimetestProcessTest, TheNullDeviceTakesTheOutput) {
  const RunResult run =
      RunProgram(Primetest(), {.input = "17\n\n", .output_setup = OutputSetup::DevNull});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

class PrimetestStreamFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PrimetestStreamFailureTest, IsReportedWithExitCodeOne) {
  ExpectFailure(Primetest(), Module(), GetParam());
}

// Designated initializers must keep the order in which FailureCase declares its fields, and a
// field left out takes its default. The error is given as a member of StreamErrors, not as a
// value, so the table itself holds no error numbers. StdinClosed still expects the prompt, as the
// failure comes only with the read after it. FileTooLarge expects "vvod ", the first five bytes of
// the prompt, because the rest no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Streams, PrimetestStreamFailureTest,
    ::testing::Values(FailureCase{.name = "StdoutClosed",
                                  .input = "9\n\n",
                                  .output_setup = OutputSetup::Closed,
                                  .error = &StreamErrors::stdout_closed},
                      FailureCase{.name = "StdinClosed",
                                  .input_setup = InputSetup::Closed,
                                  .out = kPrimetestPrompt,
                                  .error = &StreamErrors::stdin_closed},
                      // A character device: the prompt line's own flush fails.
                      FailureCase{.name = "DevFull",
                                  .input = "9\n\n",
                                  .output_setup = OutputSetup::DevFull,
                                  .error = &StreamErrors::device_full},
                      // Output that is lost in the write-out at the very end is no success.
                      FailureCase{.name = "ReaderGone",
                                  .input = "9\n\n",
                                  .output_setup = OutputSetup::BrokenPipe,
                                  .error = &StreamErrors::reader_gone},
                      FailureCase{.name = "FileTooLarge",
                                  .input = "9\n\n",
                                  .output_setup = OutputSetup::SmallFile,
                                  .out = "vvod ",
                                  .error = &StreamErrors::file_too_large}),
    CaseName<FailureCase>);

// Input that trickles in: the value read must not depend on how the bytes are split.
TEST(PrimetestSlowPeerTest, ANumberTypedOneByteAtATimeIsOneNumber) {
  InteractiveSession session(Primetest(), Channel::Pipes);
  for (const char key : std::string("  97\r\n\n")) {
    // A single char has no terminating null, so its length is passed along. The short sleep after
    // it gives the program time to read each byte on its own.
    session.Type({&key, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string out;
  EXPECT_EQ(session.Finish(out), 0);
  EXPECT_EQ(out, kYes);
}

TEST(PrimetestSlowPeerTest, ANumberInTwoPiecesWithAPauseIsOneNumber) {
  InteractiveSession session(Primetest(), Channel::Pipes);
  session.Type("12");
  // Long enough for the program to take "12" and block again in the middle of the number.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session.Type("34\n\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 0);
  EXPECT_EQ(out, kNo);  // 1234
}

TEST(PrimetestSlowPeerTest, StoppingAndContinuingWhileItWaitsChangesNothing) {
  InteractiveSession session(Primetest(), Channel::Terminal);
  // Waiting for the prompt first makes the stop come after the output, when the program is at or
  // near its read. SIGSTOP cannot be caught or ignored, so the program has no chance to prepare
  // for it.
  ASSERT_TRUE(session.WaitFor("vvod n\r\n"));
  session.Signal(SIGSTOP);
  session.Signal(SIGCONT);
  TypeLine(session, "17");
  ASSERT_TRUE(session.WaitFor("Yes\r\n"));
  TypeLine(session, "");
  std::string rest;
  EXPECT_EQ(session.Finish(rest), 0);
  EXPECT_EQ(session.ErrorOutput(), "");
}

TEST(PrimetestTerminalTest, ShowsEachLineBeforeWaiting) {
  InteractiveSession terminal(Primetest(), Channel::Terminal);
  ASSERT_TRUE(terminal.WaitFor("vvod n\r\n"));
  TypeLine(terminal, "17");
  // The answer has to appear while the program is still running; output held back until exit would
  // never satisfy this wait.
  ASSERT_TRUE(terminal.WaitFor(Echo("17") + "Yes\r\n"));
  EXPECT_TRUE(WaitingForTheLastLine(terminal));
  TypeLine(terminal, "");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 0);
  // Finish returns only what WaitFor has not consumed, so the echo of the empty line alone proves
  // that nothing was printed after the answer.
  EXPECT_EQ(rest, Echo(""));
  EXPECT_EQ(terminal.ErrorOutput(), "");
}

TEST(PrimetestTerminalTest, BlankLinesDoNotRepeatThePrompt) {
  InteractiveSession terminal(Primetest(), Channel::Terminal);
  ASSERT_TRUE(terminal.WaitFor("vvod n\r\n"));
  TypeLine(terminal, "");
  TypeLine(terminal, "");
  TypeLine(terminal, "abc");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 1);
  // Three echoes and nothing between them: a repeated prompt would show up here. The report is
  // checked separately, through ErrorOutput.
  EXPECT_EQ(rest, Echo("") + Echo("") + Echo("abc"));
  EXPECT_THAT(terminal.ErrorOutput(), IsReport(Module(), "Invalid numeric input\\."));
}

}  // namespace
}  // namespace console::test
