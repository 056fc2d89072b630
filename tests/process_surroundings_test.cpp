// The programs in surroundings that other programs and systems leave them: tight resource
// limits, streams left non-blocking, terminals left answering at once, file systems that take
// nothing or lose data at the close, and program files started through the loader, without
// /proc, deleted, replaced, oddly named or deep in long paths. Whatever happens, the failure
// report tells the truth, and nothing hangs.
#include <elf.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

const std::string kPrimetestYes = "vvod n\r\nYes\r\n";

// Each kind of test that only some of the programs under test let it stage skips elsewhere,
// saying why.
class LinuxLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().linux_layer) GTEST_SKIP() << "the programs do not stand on the Linux layer";
  }
};

class LimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().limits_bind_program_alone) {
      GTEST_SKIP() << "a limit would bind the emulator that runs the programs as well";
    }
  }
};

class NonBlockingStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().descriptor_flags_reach_program) {
      GTEST_SKIP() << "the programs do not read and write the test's descriptors themselves";
    }
  }
};

class HostLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().startable_by_host_loader) {
      GTEST_SKIP() << "the program files are not this machine's own";
    }
  }
};

bool NormalRunWorks(const ResourceLimit& limit) {
  const RunResult run = RunProgram(Programs().primetest, {.input = "7\n\n", .limit = limit});
  return run.exit_code == 0 && run.out == kPrimetestYes;
}

// The smallest value, in steps of a page, under which the normal run still succeeds.
unsigned long SmallestWorkingValue(ResourceLimit limit) {
  constexpr unsigned long kPage = 4096;
  unsigned long failing = 0;  // pages
  unsigned long working = limit.value / kPage;
  while (working - failing > 1) {
    const unsigned long middle = failing + (working - failing) / 2;
    limit.value = middle * kPage;
    (NormalRunWorks(limit) ? working : failing) = middle;
  }
  return working * kPage;
}

struct LimitCase {
  const char* name;
  int resource;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class FailureUnderLimitTest : public LimitTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    LimitTest::SetUp();
    if (!IsSkipped() && !CanFixAddressLayout()) {
      GTEST_SKIP() << "address randomisation cannot be turned off here: no limit is repeatable";
    }
  }
};

// The failure path may need nothing that the normal run can do without: at the tightest limit
// that lets the normal run succeed, a malformed number still gets its report, after the output
// held for the pipe. How much of its last page of stack a run has left depends on where the
// stack starts, which moves with the environment's size: the comparison is made at starts
// spread over a page.
TEST_P(FailureUnderLimitTest, AMalformedNumberIsStillReported) {
  constexpr unsigned long kCeiling = 64UL << 20;
  for (std::size_t shift = 0; shift < 4096; shift += 512) {
    SCOPED_TRACE("environment padded by " + std::to_string(shift) + " bytes");
    ResourceLimit limit{.resource = GetParam().resource, .value = kCeiling, .stack_shift = shift};
    if (!NormalRunWorks(limit)) {
      const RunResult run = RunProgram(Programs().primetest, {.input = "7\n\n", .limit = limit});
      GTEST_SKIP() << "the normal run needs more than the ceiling here: exit " << run.exit_code
                   << ", error output \"" << run.err << "\"";
    }
    limit.value = SmallestWorkingValue(limit);
    // A search can stop at a limit it passed by luck; the comparison means something only where
    // the normal run always succeeds.
    for (int again = 0; again < 3; ++again) {
      if (!NormalRunWorks(limit)) {
        GTEST_SKIP() << "the normal run does not always succeed at " << limit.value << " here";
      }
    }
    const RunResult run = RunProgram(Programs().primetest, {.input = "abc\n\n", .limit = limit});
    EXPECT_EQ(run.exit_code, 1) << "at a limit of " << limit.value << "; error output \"" << run.err
                                << "\"";
    EXPECT_EQ(run.out, "vvod n\r\n");
    EXPECT_THAT(run.err, IsReport(Programs().primetest_module, "Invalid numeric input\\."));
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, FailureUnderLimitTest,
                         ::testing::Values(LimitCase{"Data", RLIMIT_DATA},
                                           LimitCase{"Stack", RLIMIT_STACK}),
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(TerminalAnsweringAtOnceTest, APrimetestNumberTypedLaterIsWaitedFor) {
  InteractiveSession terminal(Programs().primetest, Channel::TerminalAnsweringAtOnce);
  ASSERT_TRUE(terminal.WaitFor("vvod n\r\n"));
  ASSERT_TRUE(terminal.WaitUntilBlocked()) << "the program took nothing typed for the end";
  TypeLine(terminal, "17");
  ASSERT_TRUE(terminal.WaitFor("Yes\r\n"));
  ASSERT_TRUE(terminal.WaitUntilBlocked()) << "the program did not wait for the last line";
  TypeLine(terminal, "");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 0);
  EXPECT_EQ(terminal.ErrorOutput(), "");
}

TEST_F(TerminalAnsweringAtOnceTest, APerfecttestNumberTypedLaterIsWaitedFor) {
  InteractiveSession terminal(Programs().perfecttest, Channel::TerminalAnsweringAtOnce);
  ASSERT_TRUE(terminal.WaitFor("Vvedite naturalnoe chislo"));
  ASSERT_TRUE(terminal.WaitUntilBlocked()) << "the program took nothing typed for the end";
  TypeLine(terminal, "28");
  ASSERT_TRUE(terminal.WaitFor("chislo 28 sovershennoe\r\n"));
  TypeLine(terminal, "");
  std::string rest;
  EXPECT_EQ(terminal.Finish(rest), 0);
  EXPECT_EQ(terminal.ErrorOutput(), "");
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
              IsReport(Programs().primetest_module, IoErrorLine(Programs().terminal_gone)));
}

// The dynamic loader named in the program's own headers.
std::string InterpreterOf(const std::string& program) {
  std::ifstream file(program, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), {}};
  Elf64_Ehdr header{};
  std::memcpy(&header, image.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, image.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
    if (segment.p_type == PT_INTERP) return image.substr(segment.p_offset, segment.p_filesz - 1);
  }
  return {};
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

// Removes a directory with everything in it, however deep.
void RemoveTree(const std::string& directory) {
  EXPECT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0) << directory;
}

// A copy of primetest in a directory of its own, removed with everything in it at the end.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& name) {
    char directory[] = "/tmp/console-copy-XXXXXX";
    directory_ = ::mkdtemp(directory);
    path_ = directory_ + "/" + name;
    std::ifstream from(Programs().primetest_file, std::ios::binary);
    std::ofstream(path_, std::ios::binary) << from.rdbuf();
    ::chmod(path_.c_str(), 0755);
  }
  ~ProgramCopy() { RemoveTree(directory_); }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

TEST_F(ModuleNameTest, AProgramFileDeletedOrReplacedWhileItRunsKeepsItsName) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    const ProgramCopy copy("primetest");
    InteractiveSession session(WithProgramFile(Programs().primetest, copy.Path()), Channel::Pipes);
    ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
    ASSERT_EQ(::unlink(copy.Path().c_str()), 0);
    // An upgrade puts a new file in the old one's place.
    if (replaced) std::ofstream(copy.Path()) << "#!/bin/sh\n";
    session.Type("abc\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 1);
    EXPECT_THAT(session.ErrorOutput(),
                IsReport(Programs().primetest_module, "Invalid numeric input\\."));
  }
}

// A directory deeper than a path the platform gives in a buffer of fixed size: a program file
// of the given name in it, with its path, is longer than that. Removed at the end.
class DeepDirectory {
 public:
  explicit DeepDirectory(const std::string& name) {
    char base[] = "/tmp/console-deep-XXXXXX";
    if (::mkdtemp(base) == nullptr) throw std::runtime_error("mkdtemp");
    base_ = base;
    path_ = base;
    fd_ = ::open(base, O_RDONLY | O_DIRECTORY);
    const std::string step(100, 'd');
    for (std::size_t length = path_.size() + name.size(); length <= Programs().long_path;
         length += step.size() + 1) {
      if (::mkdirat(fd_, step.c_str(), 0700) != 0) throw std::runtime_error("mkdirat");
      const int deeper = ::openat(fd_, step.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd_);
      fd_ = deeper;
      path_ += "/" + step;
    }
  }
  ~DeepDirectory() {
    ::close(fd_);
    RemoveTree(base_);
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // A copy of primetest here under the name, to be started from this directory.
  void CopyPrimetest(const std::string& name) const {
    std::ifstream from(Programs().primetest_file, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(from), {}};
    const int file = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT, 0755);
    ASSERT_EQ(::write(file, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(file);
  }

 private:
  std::string base_;
  std::string path_;
  int fd_ = -1;
};

std::string Extension() {
  return Programs().primetest_module.substr(std::string_view("primetest").size());
}

// A program file with a long name, deep in directories whose path is longer than the platform
// gives in a buffer of fixed size. It is started from its own directory.
TEST(ModulePathTest, AProgramDeepInALongPathIsNamedInFull) {
  const std::string name = std::string(200, 'p') + Extension();
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  const RunResult run = RunProgram(WithProgramFile(Programs().primetest, "./" + name),
                                   {.input = "abc\n", .working_directory = deep.Descriptor()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "vvod n\r\n");
  EXPECT_THAT(run.err, IsReport(name, "Invalid numeric input\\."));
}

// The system marks a file that has lost its name with " (deleted)" after it; a file named so
// keeps the words, also where its path is too long to be looked at whole.
TEST(ModulePathTest, AProgramNamedAsIfDeletedKeepsItsWholeName) {
  const std::string name = "primetest (deleted)" + Extension();
  const std::string reported = "primetest \\(deleted\\)" + Extension();
  const ProgramCopy copy(name);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));

  // Wine starts no program in a directory deeper than MAX_PATH.
  if (!Programs().linux_layer) return;
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  const RunResult deep_run = RunProgram(WithProgramFile(Programs().primetest, "./" + name),
                                        {.input = "abc\n", .working_directory = deep.Descriptor()});
  EXPECT_EQ(deep_run.exit_code, 1);
  EXPECT_THAT(deep_run.err, IsReport(reported, "Invalid numeric input\\."));
}

TEST(ModulePathTest, AProgramDeletedDeepInALongPathLosesOnlyTheMark) {
  if (!Programs().linux_layer) GTEST_SKIP() << "Wine starts no program deeper than MAX_PATH";
  const std::string name = std::string(200, 'p');
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  // Started through its directory's descriptor: the whole path is too long for a start.
  InteractiveSession session(
      WithProgramFile(Programs().primetest,
                      "/proc/self/fd/" + std::to_string(deep.Descriptor()) + "/" + name),
      Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  ASSERT_EQ(::unlinkat(deep.Descriptor(), name.c_str(), 0), 0);
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(session.ErrorOutput(), IsReport(name, "Invalid numeric input\\."));
}

// The system's address map writes a line end in a path as "\012": the report gives the name.
TEST_F(ModuleNameTest, AProgramNamedWithALineEndIsNamedSo) {
  const ProgramCopy copy("two\nlines");
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("two\nlines", "Invalid numeric input\\."));
}

// Without /proc (a bare chroot or container) the address map cannot be read: the report names
// the program by the name it was started by, or the name the dynamic loader loaded it by.
using WithoutProcTest = HostLoaderTest;

TEST_F(WithoutProcTest, TheProgramIsNamedAllTheSame) {
  if (!CanHideProc()) GTEST_SKIP() << "this system lets no test cover /proc";
  const std::string loader = InterpreterOf(Programs().primetest_file);
  for (const Command& command :
       {Programs().primetest, Command{loader, Programs().primetest_file}}) {
    SCOPED_TRACE(command.front());
    const RunResult run = RunProgram(command, {.input = "abc\n", .proc_hidden = true});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "vvod n\r\n");
    EXPECT_THAT(run.err, IsReport(Programs().primetest_module, "Invalid numeric input\\."));
  }
}

// The report is converted to the console's code page, where the platform has one of its own.
TEST(ModulePathTest, AProgramNamedOutsideAsciiIsNamedInTheConsolesCodePage) {
  const std::string extension = Extension();
  const ProgramCopy copy("pr\xC3\xADmetest" + extension);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("pr" + Programs().accent_in_report + "metest" + extension,
                                "Invalid numeric input\\."));
}

}  // namespace
}  // namespace console::test
