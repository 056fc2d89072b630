// The programs in surroundings that other programs and systems leave them: streams left
// non-blocking, terminals left answering at once, file systems that take nothing or lose data at
// the close, and program files started through the loader, deleted, replaced or oddly named.
// Whatever happens, the failure report tells the truth, and nothing hangs. (The tightest limits,
// a system without /proc and long paths are in uninstrumented_process_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

using ModuleNameTest = LinuxLayerTest;
using LoaderStartTest = HostLoaderTest;

TEST_F(LoaderStartTest, StartedThroughTheDynamicLoaderTheProgramIsNamed) {
  const std::string loader = InterpreterOf(Programs().primetest_file);
  ASSERT_FALSE(loader.empty());
  const RunResult run = RunProgram({loader, Programs().primetest_file}, {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(Programs().primetest_module, "Invalid numeric input\\."));
}

// Starts primetest from the path, removes that name while the program waits for its number,
// does what else the case asks, and expects the report to name the program as it was started.
void ExpectNamedAfterLosingItsName(
    const std::string& path, const std::function<void()>& afterwards = [] {}) {
  InteractiveSession session(WithProgramFile(Programs().primetest, path), Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  ASSERT_EQ(::unlink(path.c_str()), 0);
  afterwards();
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(session.ErrorOutput(),
              IsReport(Programs().primetest_module, "Invalid numeric input\\."));
}

TEST_F(ModuleNameTest, AProgramFileDeletedOrReplacedWhileItRunsKeepsItsName) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    const ProgramCopy copy("primetest");
    // An upgrade puts a new file in the old one's place.
    ExpectNamedAfterLosingItsName(copy.Path(), [&] {
      if (replaced) std::ofstream(copy.Path()) << "#!/bin/sh\n";
    });
  }
}

// The system marks a file that has lost its name with " (deleted)" after it; a file named so
// keeps the words.
TEST(ProgramNameTest, AProgramNamedAsIfDeletedKeepsItsWholeName) {
  const std::string name = "primetest (deleted)" + ProgramExtension();
  const std::string reported = "primetest \\(deleted\\)" + ProgramExtension();
  const ProgramCopy copy(name);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));
}

// The system's address map writes a line end in a name as "\012", leaves a backslash as it is
// and adds " (deleted)" to the path of a file that lost that name: the report gives the name
// the file has, started directly and through the dynamic loader.
struct OddName {
  std::string name;
  std::string reported;  // as a regular expression
};

void PrintTo(const OddName& odd, std::ostream* out) { *out << ::testing::PrintToString(odd.name); }

class OddNameTest : public LinuxLayerTest, public ::testing::WithParamInterface<OddName> {};

TEST_P(OddNameTest, TheReportGivesTheFilesOwnName) {
  const ProgramCopy copy(GetParam().name);
  std::vector<Command> starts = {WithProgramFile(Programs().primetest, copy.Path())};
  if (Programs().startable_by_host_loader) {
    starts.push_back({InterpreterOf(Programs().primetest_file), copy.Path()});
  }
  for (const Command& start : starts) {
    SCOPED_TRACE(start.front());
    const RunResult run = RunProgram(start, {.input = "abc\n"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, IsReport(GetParam().reported, "Invalid numeric input\\."));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddNameTest,
    ::testing::Values(OddName{"two\nlines", "two\nlines"},
                      OddName{"primetest (deleted)", "primetest \\(deleted\\)"},
                      OddName{"primetest\\", "primetest\\\\"}, OddName{"x\\\ny", "x\\\\\ny"},
                      OddName{"a\\012b", "a\\\\012b"},
                      OddName{"a\\012b\nc (deleted)", "a\\\\012b\nc \\(deleted\\)"}),
    [](const auto& info) { return "Name" + std::to_string(info.index); });

// A program file that loses the name it was started by while another name keeps the file
// (a second hard link, or the lower layer of an overlay) is named by the name it had.
TEST_F(ModuleNameTest, AProgramWhoseNameIsRemovedWhileAHardLinkKeepsItIsNamedSo) {
  const ProgramCopy copy("primetest");
  const std::string second_link = copy.Path() + "-link";
  ASSERT_EQ(::link(copy.Path().c_str(), second_link.c_str()), 0);
  ExpectNamedAfterLosingItsName(copy.Path());
  ::unlink(second_link.c_str());
}

// An overlay's file removed from the merged view stays in the lower layer: the kernel marks the
// path deleted, though the mapped file keeps its name there.
TEST_F(ModuleNameTest, AProgramRemovedFromAnOverlayIsNamedSo) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "this system lets no test make a mount namespace of its own";
  }
  const ProgramCopy lower("primetest");
  const std::string top = lower.Path().substr(0, lower.Path().rfind('/')) + "-overlay";
  for (const char* folder : {"", "/upper", "/work", "/merged"}) {
    ASSERT_EQ(::mkdir((top + folder).c_str(), 0700), 0) << top + folder;
  }
  const std::string lower_folder = lower.Path().substr(0, lower.Path().rfind('/'));
  const std::string options =
      "lowerdir=" + lower_folder + ",upperdir=" + top + "/upper,workdir=" + top + "/work";
  if (::mount("overlay", (top + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    RemoveTree(top);
    GTEST_SKIP() << "this system makes no overlay here: errno " << errno;
  }
  ExpectNamedAfterLosingItsName(top + "/merged/primetest");
  ::umount((top + "/merged").c_str());
  RemoveTree(top);
}

// The report is converted to the console's code page, where the platform has one of its own.
TEST(ProgramNameTest, AProgramNamedOutsideAsciiIsNamedInTheConsolesCodePage) {
  const std::string extension = ProgramExtension();
  const ProgramCopy copy("pr\xC3\xADmetest" + extension);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("pr" + Programs().accent_in_report + "metest" + extension,
                                "Invalid numeric input\\."));
}

}  // namespace
}  // namespace console::test
