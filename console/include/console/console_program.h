// Failure classes, the failure report, and the frame around a console program's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/fixed_text.h"
#include "console/io_error_code.h"

namespace console {

// The base of every failure. It holds its message and its class's name itself, so that a
// failure can be made and raised where no memory can be had, and so that the report needs no
// run-time type information: the programs need nothing of the C++ runtime.
class Exception {
 public:
  Exception(std::string_view message, const void* location)
      : Exception("Exception", message, location) {}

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
  EInOutError(IoError error, const void* location)
      : Exception("EInOutError", IoErrorMessage(error).View(), location), error_code_(error.code) {}

  std::int32_t ErrorCode() const { return error_code_; }

 private:
  std::int32_t error_code_;
};

// The outermost failure handler: receives every raised failure and never returns to the point
// that raised it. The routines have nothing to unwind, so a failure goes to it directly, with
// nothing allocated on the way.
using FailureHandler = void (*)(const Exception& failure);

// Puts a handler in place; returns the one it replaces. RunConsoleProgram puts its own in place.
FailureHandler SetFailureHandler(FailureHandler handler);

// Hands the failure to the handler in place.
[[noreturn]] void RaiseFailure(const Exception& failure);

inline constexpr std::size_t kReportCapacity = 1023;
using ReportText = FixedText<kReportCapacity>;

// The failure report: "Exception %s in module %s at %p." CR LF, then the message with a full stop
// at its end, CR LF; the %p is the offset as eight upper-case hexadecimal digits at least. The
// module is named by the file name of its path. Cut at kReportCapacity.
ReportText FormatFailureReport(std::string_view class_name, std::string_view module_path,
                               std::uintptr_t offset, std::string_view message);

using MainRoutine = void (*)();

// Runs a main routine and ends the process: exit code 0 when it returns and its output has been
// written out, 1 after a failure report on standard error.
[[noreturn]] void RunConsoleProgram(MainRoutine main_routine);

}  // namespace console
