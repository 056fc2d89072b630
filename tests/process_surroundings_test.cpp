// The programs in surroundings that other programs leave them: tight resource limits, streams
// left non-blocking, and program files started through the loader, deleted, replaced or deep
// in long paths. Whatever happens, the failure report tells the truth.
#include <elf.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::testing {
namespace {

const std::string kPrimetestYes = "vvod n\r\nYes\r\n";

class NativeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().native) GTEST_SKIP() << "the programs are not this system's own processes";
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

class FailureUnderLimitTest : public NativeProcessTest,
                              public ::testing::WithParamInterface<LimitCase> {
 protected:
  void SetUp() override {
    NativeProcessTest::SetUp();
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

using NonBlockingStreamTest = NativeProcessTest;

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

using ModuleNameTest = NativeProcessTest;

TEST_F(ModuleNameTest, StartedThroughTheDynamicLoaderTheProgramIsNamed) {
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
    InteractiveSession session({copy.Path()}, Channel::Pipes);
    ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
    ASSERT_EQ(::unlink(copy.Path().c_str()), 0);
    // An upgrade puts a new file in the old one's place.
    if (replaced) std::ofstream(copy.Path()) << "#!/bin/sh\n";
    session.Type("abc\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 1);
    EXPECT_THAT(session.ErrorOutput(), IsReport("primetest", "Invalid numeric input\\."));
  }
}

// A program file with a long name, deep in directories whose path is longer than the platform
// gives in a buffer of fixed size. It is started from its own directory.
TEST(ModulePathTest, AProgramDeepInALongPathIsNamedInFull) {
  const std::string extension =
      Programs().primetest_module.substr(std::string_view("primetest").size());
  const std::string name = std::string(200, 'p') + extension;
  char base[] = "/tmp/console-deep-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  int directory = ::open(base, O_RDONLY | O_DIRECTORY);
  const std::string step(100, 'd');
  for (std::size_t length = std::strlen(base) + name.size(); length <= Programs().long_path;
       length += step.size() + 1) {
    ASSERT_EQ(::mkdirat(directory, step.c_str(), 0700), 0);
    const int deeper = ::openat(directory, step.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(directory);
    directory = deeper;
  }
  {
    std::ifstream from(Programs().primetest_file, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(from), {}};
    const int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT, 0755);
    ASSERT_EQ(::write(file, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(file);
  }
  const RunResult run = RunProgram(WithProgramFile(Programs().primetest, "./" + name),
                                   {.input = "abc\n", .working_directory = directory});
  ::close(directory);
  RemoveTree(base);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "vvod n\r\n");
  EXPECT_THAT(run.err, IsReport(name, "Invalid numeric input\\."));
}

// The report is converted to the console's code page, where the platform has one of its own.
TEST(ModulePathTest, AProgramNamedOutsideAsciiIsNamedInTheConsolesCodePage) {
  const std::string extension =
      Programs().primetest_module.substr(std::string_view("primetest").size());
  const ProgramCopy copy("pr\xC3\xADmetest" + extension);
  const RunResult run =
      RunProgram(WithProgramFile(Programs().primetest, copy.Path()), {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("pr" + Programs().accent_in_report + "metest" + extension,
                                "Invalid numeric input\\."));
}

}  // namespace
}  // namespace console::testing
