// The shapes of the end-to-end cases, and the programs' texts they are made of: each defined
// once, for every test file that runs the programs.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "program_runner.h"
#include "program_under_test.h"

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
  std::int32_t ProgramUnderTest::*error = nullptr;

  bool Tried() const { return error == nullptr || Programs().*error != 0; }
  std::string MessageLine() const {
    return error == nullptr ? message_line : IoErrorLine(Programs().*error);
  }
};

inline void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.name; }
inline void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The case's name, as the name of its instance of a parameterised test.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace console::test
