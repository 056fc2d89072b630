// Failure classes and the frame around a console program's run.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/fixed_text.h"

namespace console {

struct IoError;  // the code and its origin: the library's own (io_error_code.h)

// The base of every failure. It holds its message and its class's name itself, so that a
// failure can be made and raised where no memory can be had, and so that the report needs no
// run-time type information: the programs need nothing of the C++ runtime.
class Exception {
 public:
  std::string_view Message() const { return message_.View(); }
  // The point in the code where the failure was raised.
  const void* Location() const { return location_; }
  // The name of the failure's own class, a derived one's too.
  std::string_view ClassName() const { return class_name_; }

 protected:
  Exception(std::string_view class_name, std::string_view message, const void* location)
      : class_name_(class_name), message_(message), location_(location) {}

 private:
  std::string_view class_name_;
  MessageText message_;
  const void* location_;
};

// A failed console operation; ErrorCode is the pending code the check found.
class EInOutError : public Exception {
 public:
  // The message is the table's for the error's code.
  EInOutError(IoError error, const void* location);

  std::int32_t ErrorCode() const { return error_code_; }

 private:
  std::int32_t error_code_;
};

using MainRoutine = void (*)();

// Runs a main routine and ends the process: exit code 0 when it returns and its output has been
// written out, 1 after a failure report on standard error.
[[noreturn]] void RunConsoleProgram(MainRoutine main_routine);

}  // namespace console
