// What the programs ask of the system, seen by strace: how much they read and when, and in
// which pieces their output and the failure report go out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_files.h"
#include "program_runner.h"

namespace console::test {
namespace {

const Command kPrimetest = {PRIMETEST_PATH};
const Command kPerfecttest = {PERFECTTEST_PATH};

class SyscallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    std::string name = TemporaryNameTemplate("trace");
    const int fd = ::mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    trace_file_ = name;
  }
  void TearDown() override {
    if (!trace_file_.empty()) ::unlink(trace_file_.c_str());
  }

  // Runs the program under strace; returns its reads and writes of the standard streams.
  std::vector<StreamCall> Trace(const Command& program, RunSetup setup) {
    setup.trace_file = trace_file_;
    run_ = RunProgram(program, setup);
    return StreamCallsIn(trace_file_);
  }

  // Runs the program under strace; returns the trace of every system call it made.
  std::string TraceEveryCall(const Command& program, RunSetup setup) {
    setup.trace_file = trace_file_;
    setup.trace_every_call = true;
    run_ = RunProgram(program, setup);
    std::ostringstream trace;
    trace << std::ifstream(trace_file_).rdbuf();
    return trace.str();
  }

  RunResult run_;

 private:
  std::string trace_file_;
};

std::vector<long> WrittenSizes(const std::vector<StreamCall>& calls, int fd) {
  std::vector<long> sizes;
  for (const StreamCall& call : calls) {
    if (call.Write() && call.fd == fd) sizes.push_back(call.result);
  }
  return sizes;
}

std::vector<StreamCall> InputReads(const std::vector<StreamCall>& calls) {
  std::vector<StreamCall> reads;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(reads),
               [](const StreamCall& call) { return call.Read() && call.fd == 0; });
  return reads;
}

TEST_F(SyscallTest, InputIsReadInPiecesOfAtMost128BytesAndNotAfterItsEnd) {
  for (const auto& [program, input] :
       {std::pair{kPrimetest, std::string(300, ' ') + "42 and the rest of a long line\n"},
        std::pair{kPerfecttest, std::string("\n\n0\n-1\n") + std::string(200, '\n')}}) {
    SCOPED_TRACE(program.front());
    const std::vector<StreamCall> reads = InputReads(Trace(program, {.input = input}));
    ASSERT_FALSE(reads.empty());
    for (const StreamCall& read : reads) EXPECT_EQ(read.requested, 128);
    EXPECT_EQ(reads.back().result, 0);  // the end, once
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [](const StreamCall& read) { return read.result == 0; }),
              1);
  }
}

TEST_F(SyscallTest, EmptyInputIsReadOnce) {
  EXPECT_EQ(InputReads(Trace(kPerfecttest, {.input = ""})).size(), 1U);
  EXPECT_EQ(InputReads(Trace(kPrimetest, {.input = ""})).size(), 1U);
}

TEST_F(SyscallTest, APipeGetsA128ByteBlockDuringTheRunAndTheRestAtTheEnd) {
  const auto calls = Trace(kPerfecttest, {.input = "0\n0\n0\n0\n0\n6\n\n"});
  EXPECT_EQ(WrittenSizes(calls, 1), (std::vector<long>{128, 45}));
  EXPECT_EQ(run_.exit_code, 0);
}

TEST_F(SyscallTest, AFileGetsTheWholeDialogueInOneWriteAfterTheLastRead) {
  for (const auto& [input, size] : {std::pair{"9\n\n", 12L}, std::pair{"7\n\n", 13L}}) {
    SCOPED_TRACE(input);
    const auto calls = Trace(kPrimetest, {.input = input, .output_setup = OutputSetup::File});
    EXPECT_EQ(WrittenSizes(calls, 1), std::vector<long>{size});
    const auto last_transfer =
        std::find_if(calls.rbegin(), calls.rend(),
                     [](const StreamCall& call) { return call.kind != StreamCall::Kind::Close; });
    ASSERT_NE(last_transfer, calls.rend());
    EXPECT_TRUE(last_transfer->Write() && last_transfer->fd == 1);
  }
}

// The number's line fills exactly one read, so the final wait must read again; standard output is
// a character device, so the answer goes out when its statement ends. The program must still be
// reading after it.
TEST_F(SyscallTest, ASuccessfulRunReadsTheLastLineAfterItsAnswer) {
  for (const auto& [program, number] :
       {std::pair{kPrimetest, "17"}, std::pair{kPerfecttest, "6"}}) {
    SCOPED_TRACE(program.front());
    std::string line = number;
    line.resize(127, ' ');
    const auto calls = Trace(program, {.input = line + "\n\n",
                                       .input_setup = InputSetup::File,
                                       .output_setup = OutputSetup::DevNull});
    EXPECT_EQ(run_.exit_code, 0);
    const auto answer = std::find_if(calls.rbegin(), calls.rend(), [](const StreamCall& call) {
      return call.Write() && call.fd == 1;
    });
    ASSERT_NE(answer, calls.rend());
    EXPECT_TRUE(std::any_of(calls.rbegin(), answer, [](const StreamCall& call) {
      return call.Read() && call.fd == 0 && call.result == 1;  // the last line's LF
    }));
  }
}

TEST_F(SyscallTest, TheReportGoesToStandardErrorAsTheTextThenTheLineEnd) {
  const auto calls = Trace(kPrimetest, {.input = "abc\n"});
  const std::vector<long> report_writes = WrittenSizes(calls, 2);
  ASSERT_EQ(report_writes.size(), 2U);
  EXPECT_EQ(static_cast<std::size_t>(report_writes[0]), run_.err.size() - 2);
  EXPECT_EQ(report_writes[1], 2);
  EXPECT_TRUE(run_.err.ends_with(".\r\n\r\n"));
  // What standard output held went out first.
  const auto first_report_write =
      std::find_if(calls.begin(), calls.end(), [](const StreamCall& call) { return call.fd == 2; });
  EXPECT_TRUE(std::any_of(calls.begin(), first_report_write,
                          [](const StreamCall& call) { return call.Write() && call.fd == 1; }));
}

// A normal run ends by closing standard output, after its last write, where a file's system can
// still report a loss; it closes neither standard input nor standard error, which may be the
// same file and must stay open for a report.
TEST_F(SyscallTest, ANormalRunClosesStandardOutputAloneAtItsEnd) {
  for (const OutputSetup output : {OutputSetup::Pipe, OutputSetup::File, OutputSetup::DevNull}) {
    SCOPED_TRACE(NameOf(output));
    const auto calls = Trace(kPrimetest, {.input = "7\n\n", .output_setup = output});
    EXPECT_EQ(run_.exit_code, 0);
    std::vector<int> closed;
    for (const StreamCall& call : calls) {
      if (call.kind == StreamCall::Kind::Close) closed.push_back(call.fd);
    }
    EXPECT_EQ(closed, std::vector<int>{1});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, StreamCall::Kind::Close);
  }
}

// A final write-out that fails is reported at once: standard output, whose loss is known
// already, is not closed after it.
TEST_F(SyscallTest, AFailedFinalWriteOutIsNotFollowedByAClose) {
  const auto calls = Trace(kPrimetest, {.input = "7\n\n", .output_setup = OutputSetup::BrokenPipe});
  EXPECT_EQ(run_.exit_code, 1);
  const auto failed_write = std::find_if(calls.begin(), calls.end(), [](const StreamCall& call) {
    return call.Write() && call.fd == 1 && call.result < 0;
  });
  ASSERT_NE(failed_write, calls.end()) << "no failed write of standard output";
  EXPECT_TRUE(std::none_of(failed_write, calls.end(), [](const StreamCall& call) {
    return call.kind == StreamCall::Kind::Close;
  }));
  EXPECT_EQ(WrittenSizes(calls, 2).size(), 2U) << "the report, as the text and the line end";
}

// A report's write-out that fails is reported in its place, once: standard output is written
// out once, and the one report goes out as its text and its line end.
TEST_F(SyscallTest, AFailedWriteOutDuringAReportIsWrittenOutOnceAndReportedOnce) {
  const auto calls = Trace(kPrimetest, {.input = "abc\n", .output_setup = OutputSetup::BrokenPipe});
  EXPECT_EQ(run_.exit_code, 1);
  EXPECT_EQ(WrittenSizes(calls, 1).size(), 1U);
  EXPECT_EQ(WrittenSizes(calls, 2).size(), 2U);
}

// The system calls of the failure path in a trace: those after the read of the malformed line
// "abc" and before the first write, of the output held or of the report.
std::vector<std::string> FailurePathCalls(const std::string& trace) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  bool failed = false;
  for (std::string line; std::getline(lines, line) && !line.starts_with("write(");) {
    if (failed) calls.push_back(line);
    failed = failed || line.starts_with("read(0, \"abc");
  }
  return calls;
}

std::size_t CountCalls(const std::vector<std::string>& calls, const std::string& start) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(),
                    [&](const std::string& call) { return call.starts_with(start); }));
}

// Started directly or through the dynamic loader, the program's report names its file by its
// mapping's own link: the failure path opens the address map alone, reads one link, that of the
// program's mapping, and looks into no folder.
TEST_F(SyscallTest, TheReportNamesTheProgramByItsMappingsLink) {
  const std::string loader = InterpreterOf(PRIMETEST_PATH);
  for (const Command& start : {kPrimetest, Command{loader, PRIMETEST_PATH}}) {
    SCOPED_TRACE(start.front());
    const std::vector<std::string> calls =
        FailurePathCalls(TraceEveryCall(start, {.input = "abc\n"}));
    EXPECT_EQ(run_.exit_code, 1);
    EXPECT_EQ(CountCalls(calls, "openat("), 1U) << ::testing::PrintToString(calls);
    EXPECT_EQ(CountCalls(calls, "openat(AT_FDCWD, \"/proc/self/maps\""), 1U);
    EXPECT_EQ(CountCalls(calls, "readlink("), 1U);
    EXPECT_EQ(CountCalls(calls, "readlink(\"/proc/self/map_files/"), 1U);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("readlink(") &&
             call.find(", \"" + std::string(PRIMETEST_PATH) + "\", ") != std::string::npos;
    })) << "the link read is the program's own";
    EXPECT_EQ(CountCalls(calls, "read(") + CountCalls(calls, "openat(") +
                  CountCalls(calls, "readlink(") + CountCalls(calls, "close("),
              calls.size())
        << ::testing::PrintToString(calls);
  }
}

// Deep in a path longer than a link gives, the name is looked up a folder at a time: each folder
// and the name are opened as themselves (O_PATH, never followed), the file is read only through
// its descriptor's link, whatever has been put at its name since, and every descriptor that the
// failure path opens is closed before the report.
TEST_F(SyscallTest, TheFolderWalkOpensNamesAsThemselvesAndClosesWhatItOpens) {
  const std::string name = "p (deleted)";
  const DeepDirectory deep(name);
  deep.CopyPrimetest(name);
  const std::vector<std::string> calls = FailurePathCalls(
      TraceEveryCall({"./" + name}, {.input = "abc\n", .working_directory = deep.Descriptor()}));
  EXPECT_EQ(run_.exit_code, 1);
  std::set<int> open;
  for (const std::string& call : calls) {
    const std::size_t result = call.rfind("= ");
    const int fd = result == std::string::npos ? -1 : std::atoi(call.c_str() + result + 2);
    if (call.starts_with("openat(") && fd >= 0) {
      const bool own = call.starts_with("openat(AT_FDCWD, \"/proc/self/");
      EXPECT_TRUE(own || (call.find("O_PATH") != std::string::npos &&
                          call.find("O_NOFOLLOW") != std::string::npos))
          << call;
      open.insert(fd);
    } else if (call.starts_with("close(")) {
      open.erase(std::atoi(call.c_str() + 6));
    }
  }
  EXPECT_TRUE(open.empty()) << ::testing::PrintToString(open);
  EXPECT_EQ(CountCalls(calls, "openat(AT_FDCWD, \"/proc/self/root\""), 1U);
  EXPECT_EQ(CountCalls(calls, "openat(AT_FDCWD, \"/proc/self/fd/"), 1U) << "the file, read once";
  EXPECT_EQ(CountCalls(calls, "mmap("), 1U);
}

TEST_F(SyscallTest, ANormalRunWritesNothingToStandardError) {
  EXPECT_TRUE(WrittenSizes(Trace(kPrimetest, {.input = "7\n\n"}), 2).empty());
  EXPECT_TRUE(WrittenSizes(Trace(kPerfecttest, {.input = "-1\n28\n\n"}), 2).empty());
}

}  // namespace
}  // namespace console::test
