// The programs in surroundings that other programs and systems leave them: streams left
// non-blocking, terminals left answering at once, and file systems that take nothing or lose
// data at the close. Whatever happens, the failure report tells the truth, and nothing hangs.
// (Program files oddly named or placed are in program_name_test.cpp; the tightest limits, a
// system without /proc and long paths in uninstrumented_process_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dialogue_cases.h"
#include "program_files.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

TEST_F(NonBlockingStreamTest, InputThatArrivesLateIsWaitedFor) {
  InteractiveSession session(Programs().primetest, Channel::NonBlockingPipes);
  // Nothing has been typed: a read that does not wait fails here.
  ASSERT_TRUE(session.WaitUntilBlocked()) << "the program ended before any input came";
  session.Type("17\n\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 0);
  EXPECT_EQ(out, kPrimetestYes);
  EXPECT_EQ(session.ErrorOutput(), "");
}

TEST_F(NonBlockingStreamTest, OutputToAFullPipeWaitsForItsReader) {
  constexpr int kRequests = 4000;  // 100,000 bytes of prompts, far more than the pipe holds
  std::string input;
  for (int i = 0; i < kRequests; ++i) input += "0\n";
  input += "6\n\n";
  InteractiveSession session(Programs().perfecttest, Channel::NonBlockingPipes);
  session.Type(input);
  session.EndInput();
  // The pipe is full and nobody reads it yet: a write that does not wait fails here.
  ASSERT_TRUE(session.WaitUntilBlocked()) << "the program ended before its output was read";
  std::string out;
  EXPECT_EQ(session.Finish(out), 0);
  std::string expected;
  for (int i = 0; i <= kRequests; ++i) expected += "Vvedite naturalnoe chislo";
  expected += "chislo 6 sovershennoe\r\n";
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(session.ErrorOutput(), "");
}

// A write that takes none of its bytes (a broken file system's answer) is a failed write, on
// standard output as on standard error: never a loop that waits for it for ever. (Wine writes
// for a Windows program through descriptors of its own, which the filter does not stage.)
using FileSystemFaultTest = LinuxLayerTest;

TEST_F(FileSystemFaultTest, AWriteThatTakesNothingFails) {
  const RunResult answer =
      RunProgram(Programs().primetest, {.input = "7\n\n", .fault = WriteTakesNothing(1)});
  EXPECT_EQ(answer.exit_code, 1);
  EXPECT_EQ(answer.out, "");
  EXPECT_THAT(answer.err, IsReport(Programs().primetest_module, IoErrorLine(EIO)));

  const RunResult report =
      RunProgram(Programs().perfecttest, {.input = "abc\n", .fault = WriteTakesNothing(2)});
  EXPECT_EQ(report.exit_code, 1);
  EXPECT_EQ(report.out, "Vvedite naturalnoe chislo");
  EXPECT_EQ(report.err, "");
}

// A file's system may take every write and report the loss only when the file is closed: the
// programs close standard output at the end of a normal run, and a failing close is a failure.
TEST_F(FileSystemFaultTest, ALossReportedAtTheCloseIsAFailure) {
  for (const OutputSetup output : {OutputSetup::Pipe, OutputSetup::File}) {
    SCOPED_TRACE(NameOf(output));
    const RunResult run = RunProgram(
        Programs().primetest,
        {.input = "7\n\n", .output_setup = output, .fault = CloseFails(STDOUT_FILENO, EIO)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, kPrimetestYes);
    EXPECT_THAT(run.err, IsReport(Programs().primetest_module, IoErrorLine(EIO)));
  }
  // Closes that fail only with an interruption have closed all the same.
  const RunResult interrupted = RunProgram(
      Programs().perfecttest, {.input = "6\n\n", .fault = CloseFails(STDOUT_FILENO, EINTR)});
  EXPECT_EQ(interrupted.exit_code, 0);
  EXPECT_EQ(interrupted.err, "");
}

// A terminal in non-canonical mode with MIN 0 answers a read at once, with nothing while nothing
// has been typed: that is no end of the input, and the programs wait for what is typed later.
using TerminalAnsweringAtOnceTest = LinuxLayerTest;

TEST_F(TerminalAnsweringAtOnceTest, ANumberTypedLaterIsWaitedFor) {
  const struct {
    Command program;
    std::string prompt, number, answer;
  } dialogues[] = {
      {Programs().primetest, kPrimetestPrompt, "17", "Yes\r\n"},
      {Programs().perfecttest, kPerfecttestPrompt, "28", "chislo 28 sovershennoe\r\n"},
  };
  for (const auto& dialogue : dialogues) {
    SCOPED_TRACE(dialogue.program.back());
    InteractiveSession terminal(dialogue.program, Channel::TerminalAnsweringAtOnce);
    ASSERT_TRUE(terminal.WaitFor(dialogue.prompt));
    ASSERT_TRUE(terminal.WaitUntilBlocked()) << "the program took nothing typed for the end";
    TypeLine(terminal, dialogue.number);
    ASSERT_TRUE(terminal.WaitFor(dialogue.answer));
    ASSERT_TRUE(terminal.WaitUntilBlocked()) << "the program did not wait for the last line";
    TypeLine(terminal, "");
    std::string rest;
    EXPECT_EQ(terminal.Finish(rest), 0);
    EXPECT_EQ(terminal.ErrorOutput(), "");
  }
}

// A hang-up still ends the input there: the program answers for the end of the input, and the
// answer meets the terminal gone.
TEST_F(TerminalAnsweringAtOnceTest, AHangUpStillEndsTheInput) {
  InteractiveSession terminal(Programs().primetest, Channel::TerminalAnsweringAtOnce);
  ASSERT_TRUE(terminal.WaitFor("vvod n\r\n"));
  ASSERT_TRUE(terminal.WaitUntilBlocked());
  terminal.HangUp();
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 1);
  EXPECT_THAT(terminal.ErrorOutput(),
              IsReport(Programs().primetest_module, IoErrorLine(Programs().errors.terminal_gone)));
}

}  // namespace
}  // namespace console::test
