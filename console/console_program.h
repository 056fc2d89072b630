// Failure classes, the failure report, and the frame around a console program's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace console {

// The base of every failure. The message is held inline: raising a failure allocates nothing
// of its own.
class Exception {
 public:
  static constexpr std::size_t kMessageCapacity = 64;

  Exception(std::string_view message, const void* location);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception() = default;

  std::string_view Message() const { return {message_, message_length_}; }
  // The point in the code where the failure was raised.
  const void* Location() const { return location_; }
  virtual std::string_view ClassName() const { return "Exception"; }

 private:
  char message_[kMessageCapacity] = {};
  std::size_t message_length_ = 0;
  const void* location_ = nullptr;
};

// A failed console operation; ErrorCode is the pending code the check found.
class EInOutError : public Exception {
 public:
  EInOutError(std::int32_t error_code, const void* location);

  std::int32_t ErrorCode() const { return error_code_; }
  std::string_view ClassName() const override { return "EInOutError"; }

 private:
  std::int32_t error_code_;
};

// The message for an I/O error code: the table's text, else "I/O error %d". Uses text's bytes
// where it must format the code.
std::string_view IoErrorMessage(std::int32_t code,
                                std::span<char, Exception::kMessageCapacity> text);

inline constexpr std::size_t kReportCapacity = 1023;

// The failure report: "Exception %s in module %s at %p." CR LF, then the message with a full stop
// at its end, CR LF. Cut at kReportCapacity bytes; returns its length.
std::size_t FormatFailureReport(std::string_view class_name, std::string_view module_name,
                                std::uintptr_t offset, std::string_view message,
                                std::span<char, kReportCapacity> report);

using MainRoutine = void (*)();

// Runs a main routine and ends the process: exit code 0 when it returns and its output has been
// written out, 1 after a failure report on standard error.
[[noreturn]] void RunConsoleProgram(MainRoutine main_routine);

}  // namespace console
