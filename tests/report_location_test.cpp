// Each statement of each program made to fail on its own. The report must locate the failure at
// the return point of an IoCheck call in the program's main routine, as the built program's
// disassembly shows: a different one for each statement, and the same one for a statement
// however it is reached. Its bytes and the exit code must be exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "code_map.h"
#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {
namespace {

struct StatementFailure {
  std::string statement;
  std::function<RunResult()> make_it_fail;
  std::string out;  // standard output, byte for byte
  std::string message_line;
  bool tried = true;      // false where the platform cannot stage the failure
  std::string same_as{};  // an earlier statement: this is the same one, reached another way
};

RunResult InSession(const Command& program, Channel channel,
                    const std::function<void(InteractiveSession&)>& steps) {
  InteractiveSession session(program, channel);
  steps(session);
  RunResult run;
  run.exit_code = session.Finish(run.out);
  run.err = session.ErrorOutput();
  return run;
}

// The last line is typed and shown; then the terminal goes away while the program waits in its
// last read. (A terminal that goes away before that read ends the input instead.)
std::function<RunResult()> HangUpAtTheFinalWait(const Command& program, std::string prompt,
                                                std::string number, std::string shown) {
  return [=] {
    return InSession(program, Channel::Terminal, [&](InteractiveSession& terminal) {
      ASSERT_TRUE(terminal.WaitFor(prompt));
      TypeLine(terminal, number);
      ASSERT_TRUE(terminal.WaitFor(Echo(number) + shown));
      ASSERT_TRUE(terminal.WaitUntilReadingInput());
      terminal.HangUp();
    });
  };
}

// The prompt is shown on the terminal, which then goes away; only then does the number come.
std::function<RunResult()> HangUpBeforeTheAnswer(const Command& program, std::string prompt,
                                                 std::string input) {
  return [=] {
    return InSession(program, Channel::TerminalOutput, [&](InteractiveSession& session) {
      ASSERT_TRUE(session.WaitFor(prompt));
      session.HangUp();
      session.Type(input);
    });
  };
}

void ExpectEachStatementAtItsOwnCheck(const std::string& program_file, const std::string& module,
                                      const std::string& routine,
                                      const std::vector<StatementFailure>& statements) {
  // A stripped program (an installed one) names no routine: its locations are compared with each
  // other alone.
  const RoutineCode code =
      ReadRoutineCode(Programs().objdump, program_file, routine, "console::IoCheck()");
  const bool has_symbols = !code.instructions.empty();
  const std::set<std::uintptr_t> return_points(code.return_points.begin(),
                                               code.return_points.end());
  std::map<std::string, std::uintptr_t> located;
  std::string untried;
  for (const StatementFailure& statement : statements) {
    SCOPED_TRACE(statement.statement);
    if (!statement.tried) {
      untried += (untried.empty() ? "" : ", ") + statement.statement;
      continue;
    }
    const RunResult run = statement.make_it_fail();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, statement.out);
    EXPECT_THAT(run.err, IsReport(module, statement.message_line));
    const std::vector<std::uintptr_t> locations = ReportedLocations(run.err);
    ASSERT_EQ(locations.size(), 1U) << run.err;
    const std::uintptr_t location = locations[0];
    EXPECT_TRUE(!has_symbols || return_points.contains(location))
        << "reported at " << std::hex << location << ", not after an IoCheck call of " << routine;
    if (!statement.same_as.empty()) {
      EXPECT_EQ(location, located.at(statement.same_as)) << "the statement has a second location";
      continue;
    }
    for (const auto& [other, other_location] : located) {
      EXPECT_NE(location, other_location) << other << " has this location too";
    }
    located[statement.statement] = location;
  }
  // What could be tried has passed; what could not is named, and does not make the test a skip.
  if (!untried.empty()) std::printf("not tried on this platform: %s\n", untried.c_str());
  if (!has_symbols) {
    GTEST_SKIP() << program_file << " has no symbols: the locations were compared with each "
                 << "other, not with the code of " << routine;
  }
}

TEST(ReportLocationTest, EachPrimetestStatementIsLocatedAtItsOwnCheck) {
  const Command& primetest = Programs().primetest;
  const std::string prompt = "vvod n\r\n";
  const std::int32_t terminal_gone = Programs().errors.terminal_gone;
  const auto run = [&](RunSetup setup) { return [=] { return RunProgram(primetest, setup); }; };
  ExpectEachStatementAtItsOwnCheck(
      Programs().primetest_file, Programs().primetest_module, "primetest::PrimeTestMain()",
      {
          {"prompt", run({.input = "7\n\n", .output_setup = OutputSetup::DevFull}), "",
           IoErrorLine(Programs().errors.device_full)},
          {"number", run({.input = "abc\n\n"}), prompt, "Invalid numeric input\\."},
          {"answer", HangUpBeforeTheAnswer(primetest, prompt, "17\n\n"), "",
           IoErrorLine(terminal_gone), terminal_gone != 0},
          {"final wait", HangUpAtTheFinalWait(primetest, prompt, "17", "Yes\r\n"), "",
           IoErrorLine(terminal_gone), terminal_gone != 0},
      });
}

TEST(ReportLocationTest, EachPerfecttestStatementIsLocatedAtItsOwnCheck) {
  const Command& perfecttest = Programs().perfecttest;
  const std::string prompt = "Vvedite naturalnoe chislo";
  const std::int32_t terminal_gone = Programs().errors.terminal_gone;
  const auto run = [&](RunSetup setup) { return [=] { return RunProgram(perfecttest, setup); }; };
  ExpectEachStatementAtItsOwnCheck(
      Programs().perfecttest_file, Programs().perfecttest_module, "perfecttest::PerfectTestMain()",
      {
          {"prompt", run({.input = "6\n\n", .output_setup = OutputSetup::DevFull}), "",
           IoErrorLine(Programs().errors.device_full)},
          {"number", run({.input = "abc\n\n"}), prompt, "Invalid numeric input\\."},
          {"number, after a 0", run({.input = "0\nabc\n\n"}), prompt + prompt,
           "Invalid numeric input\\.", true, "number"},
          {"end of input after 0", run({.input = "0\n"}), prompt + prompt,
           "Read beyond end of file\\."},
          {"verdict", HangUpBeforeTheAnswer(perfecttest, prompt, "6\n\n"), "",
           IoErrorLine(terminal_gone), terminal_gone != 0},
          {"final wait",
           HangUpAtTheFinalWait(perfecttest, prompt, "6", "chislo 6 sovershennoe\r\n"), "",
           IoErrorLine(terminal_gone), terminal_gone != 0},
      });
}

// The end of a normal run has two checks of its own in the program frame: the final write-out's
// and the close's. A failure of either is located at its own, not at the other's.
TEST(ReportLocationTest, TheEndOfARunIsLocatedAtItsOwnChecks) {
  const Command& primetest = Programs().primetest;
  const auto run = [&](RunSetup setup) { return [=] { return RunProgram(primetest, setup); }; };
  // Where descriptors are the platform's own, a close can be made to fail.
  const bool close_staged = Programs().linux_layer;
  ExpectEachStatementAtItsOwnCheck(
      Programs().primetest_file, Programs().primetest_module,
      "console::RunConsoleProgram(void (*)())",
      {
          {"final write-out", run({.input = "7\n\n", .output_setup = OutputSetup::BrokenPipe}), "",
           IoErrorLine(Programs().errors.reader_gone)},
          {"close", run({.input = "7\n\n", .fault = CloseFails(STDOUT_FILENO, EIO)}),
           "vvod n\r\nYes\r\n", IoErrorLine(EIO), close_staged},
      });
}

}  // namespace
}  // namespace console::test
