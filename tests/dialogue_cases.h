// The shapes of the end-to-end cases, and the programs' texts they are made of: each defined
// once, for every test file that runs the programs.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "program_runner.h"
#include "program_under_test.h"
#include "report_matcher.h"

namespace console::test {

inline const std::string kPrimetestPrompt = "vvod n\r\n";
inline const std::string kPrimetestYes = kPrimetestPrompt + "Yes\r\n";
inline const std::string kPrimetestNo = kPrimetestPrompt + "No\r\n";
inline const std::string kPerfecttestPrompt = "Vvedite naturalnoe chislo";

inline std::string PerfecttestPrompts(int count) {
  std::string prompts;
  for (int i = 0; i < count; ++i) prompts += kPerfecttestPrompt;
  return prompts;
}

// A run that ends normally, with exit code 0.
struct DialogueCase {
  const char* name;
  std::string input;
  std::string out;  // standard output, byte for byte
};

// A run that ends with a failure report and exit code 1. Its message line is a fixed one, or
// that of the platform's error number for the failure: a number of 0 means the platform cannot
// stage it, and the case is not tried.
struct FailureCase {
  const char* name;
  std::string input = {};
  InputSetup input_setup = InputSetup::Pipe;
  OutputSetup output_setup = OutputSetup::Pipe;
  std::string out = {};           // standard output, byte for byte
  std::string message_line = {};  // as a regex
  std::int32_t StreamErrors::*error = nullptr;

  bool Tried() const { return error == nullptr || Programs().errors.*error != 0; }
  std::string MessageLine() const {
    return error == nullptr ? message_line : IoErrorLine(Programs().errors.*error);
  }
};

// Runs the case: its input and streams set up as it says, the run must end with its report and
// exit code 1. A case this platform cannot stage skips, by name.
inline void ExpectFailure(const Command& program, const std::string& module, const FailureCase& c) {
  if (!c.Tried()) GTEST_SKIP() << c.name << " is not tried with these programs";
  const RunResult run = RunProgram(
      program, {.input = c.input, .input_setup = c.input_setup, .output_setup = c.output_setup});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, c.out);
  EXPECT_THAT(run.err, IsReport(module, c.MessageLine()));
}

inline void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }
inline void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The case's name, as the name of its instance of a parameterised test.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace console::test
