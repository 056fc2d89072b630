// The programs as built, with no instrumentation runtime of their own, which would need memory,
// /proc and paths of its own: at the tightest resource limits, without /proc, and deep in long
// paths. A sanitizer build leaves these out (the "uninstrumented" label).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dialogue_cases.h"
#include "program_files.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

// The ways of starting a program that lead the lookup of its name down roads of their own:
// directly and through the dynamic loader (the mapping's link, at a line of the address map
// that lies further down), and from a path longer than a link gives (the map's text, a folder
// at a time).
enum class StartWay { Directly, ThroughTheLoader, FromALongPath };

std::string NameOf(StartWay way) {
  switch (way) {
    case StartWay::Directly: return "Directly";
    case StartWay::ThroughTheLoader: return "ThroughTheLoader";
    case StartWay::FromALongPath: return "FromALongPath";
  }
  return "?";
}

// primetest started the way given, with the files that way needs for as long as it lives.
class Start {
 public:
  explicit Start(StartWay way) : command_(Programs().primetest) {
    if (way == StartWay::ThroughTheLoader) {
      command_ = {InterpreterOf(Programs().primetest_file), Programs().primetest_file};
    } else if (way == StartWay::FromALongPath) {
      deep_.emplace(program_name_);
      deep_->CopyPrimetest(program_name_);
      command_ = WithProgramFile(Programs().primetest, "./" + program_name_);
    }
  }

  RunResult Run(const std::string& input, const ResourceLimit& limit) const {
    return RunProgram(
        command_,
        {.input = input, .limit = limit, .working_directory = deep_ ? deep_->Descriptor() : -1});
  }

  bool NormalRunWorks(const ResourceLimit& limit) const {
    const RunResult run = Run("7\n\n", limit);
    return run.exit_code == 0 && run.out == kPrimetestYes;
  }

 private:
  const std::string program_name_ = "primetest" + ProgramExtension();
  Command command_;
  std::optional<DeepDirectory> deep_;
};

// The smallest value, in steps of a page, under which the normal run still succeeds.
unsigned long SmallestWorkingValue(const Start& start, ResourceLimit limit) {
  constexpr unsigned long kPage = 4096;
  unsigned long failing = 0;  // pages
  unsigned long working = limit.value / kPage;
  while (working - failing > 1) {
    const unsigned long middle = failing + (working - failing) / 2;
    limit.value = middle * kPage;
    (start.NormalRunWorks(limit) ? working : failing) = middle;
  }
  return working * kPage;
}

struct LimitCase {
  const char* name;
  int resource;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(StartWay way, std::ostream* out) { *out << NameOf(way); }

class FailureUnderLimitTest
    : public LimitTest,
      public ::testing::WithParamInterface<std::tuple<LimitCase, StartWay>> {
 protected:
  void SetUp() override {
    LimitTest::SetUp();
    if (IsSkipped()) return;
    if (!CanFixAddressLayout()) {
      GTEST_SKIP() << "address randomisation cannot be turned off here: no limit is repeatable";
    }
    const StartWay way = std::get<StartWay>(GetParam());
    if (way == StartWay::ThroughTheLoader && !Programs().startable_by_host_loader) {
      GTEST_SKIP() << "the program files are not this machine's own";
    }
    if (way == StartWay::FromALongPath && !Programs().linux_layer) {
      GTEST_SKIP() << "Wine starts no program deeper than MAX_PATH";
    }
  }
};

// The failure path may need nothing that the normal run can do without, however the program
// was started: at the tightest limit that lets the normal run succeed, a malformed number still
// gets its report, after the output held for the pipe. How much of its last page of stack a run
// has left depends on where the stack starts, which moves with the environment's size: the
// comparison is made at starts spread over a page.
TEST_P(FailureUnderLimitTest, AMalformedNumberIsStillReported) {
  constexpr unsigned long kCeiling = 64UL << 20;
  const Start start(std::get<StartWay>(GetParam()));
  for (std::size_t shift = 0; shift < 4096; shift += 512) {
    SCOPED_TRACE("environment padded by " + std::to_string(shift) + " bytes");
    ResourceLimit limit{.resource = std::get<LimitCase>(GetParam()).resource,
                        .value = kCeiling,
                        .stack_shift = shift};
    if (!start.NormalRunWorks(limit)) {
      const RunResult run = start.Run("7\n\n", limit);
      GTEST_SKIP() << "the normal run needs more than the ceiling here: exit " << run.exit_code
                   << ", error output \"" << run.err << "\"";
    }
    limit.value = SmallestWorkingValue(start, limit);
    // A search can stop at a limit it passed by luck; the comparison means something only where
    // the normal run always succeeds.
    for (int again = 0; again < 3; ++again) {
      if (!start.NormalRunWorks(limit)) {
        GTEST_SKIP() << "the normal run does not always succeed at " << limit.value << " here";
      }
    }
    const RunResult run = start.Run("abc\n\n", limit);
    EXPECT_EQ(run.exit_code, 1) << "at a limit of " << limit.value << "; error output \"" << run.err
                                << "\"";
    EXPECT_EQ(run.out, "vvod n\r\n");
    EXPECT_THAT(run.err, IsReport(Programs().primetest_module, "Invalid numeric input\\."));
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, FailureUnderLimitTest,
                         ::testing::Combine(::testing::Values(LimitCase{"Data", RLIMIT_DATA},
                                                              LimitCase{"Stack", RLIMIT_STACK}),
                                            ::testing::Values(StartWay::Directly,
                                                              StartWay::ThroughTheLoader,
                                                              StartWay::FromALongPath)),
                         [](const auto& info) {
                           return std::string(std::get<LimitCase>(info.param).name) + "_" +
                                  NameOf(std::get<StartWay>(info.param));
                         });

// A launcher may leave the program few descriptors: at the fewest with which a normal run
// works (four, where the program starts with just its three streams) and up to three more, an
// odd name is read all the same, and the report written. Deep in a path longer than a link
// gives, the folders walked to the name take descriptors of their own: where they run out, the
// name the program was started by tells the readings of the map's text apart.
TEST_F(LimitTest, AnOddNameIsReadWithFewDescriptorsLeft) {
  if (!CanFixAddressLayout()) GTEST_SKIP() << "address randomisation cannot be turned off here";
  for (const bool deep : {false, true}) {
    if (deep && !Programs().linux_layer) continue;  // Wine starts nothing deeper than MAX_PATH
    for (const auto& [name, reported] :
         {std::pair{"x (deleted)", "x \\(deleted\\)"}, std::pair{"a\\012b", "a\\\\012b"}}) {
      std::optional<ProgramCopy> copy;
      std::optional<DeepDirectory> folder;
      RunSetup setup{.input = "7\n\n"};
      Command command;
      if (deep) {
        folder.emplace(name);
        folder->CopyPrimetest(name);
        command = WithProgramFile(Programs().primetest, "./" + std::string(name));
        setup.working_directory = folder->Descriptor();
      } else {
        copy.emplace(name);
        command = WithProgramFile(Programs().primetest, copy->Path());
      }
      setup.limit = {.resource = RLIMIT_NOFILE, .value = 3};
      while (RunProgram(command, setup).exit_code != 0) {
        ASSERT_LT(++setup.limit.value, 64U) << "no normal run works with fewer than 64 descriptors";
      }
      setup.input = "abc\n";
      for (const unsigned long fewest = setup.limit.value; setup.limit.value <= fewest + 3;
           ++setup.limit.value) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)) + (deep ? " deep" : "") +
                     " with at most " + std::to_string(setup.limit.value) + " descriptors");
        const RunResult run = RunProgram(command, setup);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));
      }
    }
  }
}

// A program file with a long name, deep in directories whose path is longer than the platform
// gives in a buffer of fixed size. It is started from its own directory. On Linux, a name with a
// line end beside a \012 of its own, which only the folder's entries tell from each other in the
// address map's text, is named so too.
TEST(ModulePathTest, AProgramDeepInALongPathIsNamedInFull) {
  std::vector<std::pair<std::string, std::string>> names = {
      {std::string(200, 'p') + ProgramExtension(), std::string(200, 'p') + ProgramExtension()}};
  if (Programs().linux_layer) names.emplace_back("e\n\\012", "e\n\\\\012");
  for (const auto& [name, reported] : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const DeepDirectory deep(name);
    deep.CopyPrimetest(name);
    const RunResult run = RunProgram(WithProgramFile(Programs().primetest, "./" + name),
                                     {.input = "abc\n", .working_directory = deep.Descriptor()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "vvod n\r\n");
    EXPECT_THAT(run.err, IsReport(reported, "Invalid numeric input\\."));
  }
}

using DeepLoaderStartTest = HostLoaderTest;

// A file named as if deleted keeps the words where its path is too long to be looked at whole.
TEST(ModulePathTest, AProgramNamedAsIfDeletedDeepInALongPathKeepsItsWholeName) {
  if (!Programs().linux_layer) GTEST_SKIP() << "Wine starts no program deeper than MAX_PATH";
  const std::string name = "primetest (deleted)";
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  const RunResult run = RunProgram(WithProgramFile(Programs().primetest, "./" + name),
                                   {.input = "abc\n", .working_directory = deep.Descriptor()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("primetest \\(deleted\\)", "Invalid numeric input\\."));
}

// The same through the dynamic loader, which is then the process's program: the file is found
// by its whole path however long, a directory at a time.
TEST_F(DeepLoaderStartTest, AProgramNamedAsIfDeletedKeepsItsWholeNameThroughTheLoader) {
  const std::string name = "primetest (deleted)";
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  // Through its directory's descriptor: the loader cannot start a program from so deep a folder.
  const RunResult run =
      RunProgram({InterpreterOf(Programs().primetest_file), deep.PathThroughDescriptor(name)},
                 {.input = "abc\n"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.err, IsReport("primetest \\(deleted\\)", "Invalid numeric input\\."));
}

// A folder closed to the program's user while it waits, deep in a path longer than a link
// gives, so that the lookup walks the path's folders: its own folder or one above it. The name
// that ends as the system marks a deleted file cannot be looked at there, and stays whole.
TEST(ModulePathTest, AProgramNamedAsIfDeletedDeepInAClosedFolderKeepsItsWholeName) {
  if (!Programs().linux_layer) GTEST_SKIP() << "Wine starts no program deeper than MAX_PATH";
  const std::string switch_user = ToolPath("setpriv");
  if (::geteuid() != 0 || switch_user.empty()) {
    GTEST_SKIP() << "the program can be started as another user only by root, with setpriv";
  }
  const std::string name = "k (deleted)";
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  deep.OpenToEveryUser();
  for (const char* closed : {".", ".."}) {
    SCOPED_TRACE(std::string("closed: ") + closed);
    const int folder = ::openat(deep.Descriptor(), closed, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    Command command = {switch_user, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const Command program = WithProgramFile(Programs().primetest, deep.PathThroughDescriptor(name));
    command.insert(command.end(), program.begin(), program.end());
    InteractiveSession session(command, Channel::Pipes);
    ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
    ASSERT_EQ(::fchmod(folder, 0), 0);
    session.Type("abc\n");
    std::string out;
    EXPECT_EQ(session.Finish(out), 1);
    EXPECT_THAT(session.ErrorOutput(), IsReport("k \\(deleted\\)", "Invalid numeric input\\."));
    ::fchmod(folder, 0755);
    ::close(folder);
  }
}

TEST(ModulePathTest, AProgramDeletedDeepInALongPathLosesOnlyTheMark) {
  if (!Programs().linux_layer) GTEST_SKIP() << "Wine starts no program deeper than MAX_PATH";
  const std::string name = std::string(200, 'p');
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  // Started through its directory's descriptor: the whole path is too long for a start.
  InteractiveSession session(
      WithProgramFile(Programs().primetest, deep.PathThroughDescriptor(name)), Channel::Pipes);
  ASSERT_TRUE(session.WaitUntilBlocked());  // started, and waiting for its number
  ASSERT_EQ(::unlinkat(deep.Descriptor(), name.c_str(), 0), 0);
  session.Type("abc\n");
  std::string out;
  EXPECT_EQ(session.Finish(out), 1);
  EXPECT_THAT(session.ErrorOutput(), IsReport(name, "Invalid numeric input\\."));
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

}  // namespace
}  // namespace console::test
