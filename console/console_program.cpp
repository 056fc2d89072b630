#include "console/console_program.h"

#include <algorithm>
#include <cstring>

#include "console/console_output.h"
#include "console/decimal_text.h"
#include "console/platform.h"

namespace console {
namespace {

struct IoErrorText {
  std::int32_t code;
  std::string_view message;
};

constexpr IoErrorText kIoErrorTexts[] = {
    {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
    {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
    {106, "Invalid numeric input"},
};

// Appends to a fixed buffer and silently stops at its end.
class BoundedText {
 public:
  explicit BoundedText(std::span<char> buffer) : buffer_(buffer) {}

  void Append(std::string_view text) {
    const std::size_t length = std::min(text.size(), buffer_.size() - length_);
    std::memcpy(buffer_.data() + length_, text.data(), length);
    length_ += length;
  }

  // At least eight upper-case hexadecimal digits.
  void AppendHex(std::uintptr_t value) {
    char digits[2 * sizeof value];
    std::size_t start = sizeof digits;
    do {
      digits[--start] = "0123456789ABCDEF"[value % 16];
      value /= 16;
    } while (value != 0 || sizeof digits - start < 8);
    Append({digits + start, sizeof digits - start});
  }

  std::string_view Text() const { return {buffer_.data(), length_}; }

 private:
  std::span<char> buffer_;
  std::size_t length_ = 0;
};

// An I/O error's message, alive for the full expression that creates the failure.
struct IoErrorMessageText {
  explicit IoErrorMessageText(std::int32_t code) : message(IoErrorMessage(code, text)) {}
  IoErrorMessageText(const IoErrorMessageText&) = delete;
  IoErrorMessageText& operator=(const IoErrorMessageText&) = delete;
  ~IoErrorMessageText() = default;

  char text[Exception::kMessageCapacity] = {};
  std::string_view message;
};

void WriteToStandardError(std::string_view text) {
  StreamPlatform& streams = SystemStreams();
  const OpenResult error_stream = streams.OpenStandard(StandardStream::Error);
  if (!error_stream.ok) return;
  // A report that cannot be written is lost; the exit code says the run failed all the same.
  static_cast<void>(streams.Write(
      error_stream.handle, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}));
}

// Writes out what standard output holds, then the report on standard error. A failing write-out
// raises a new failure, to be reported instead of this one.
void ReportFailure(const Exception& failure) {
  const CodeLocation where = LocateCode(failure.Location());
  char report[kReportCapacity];
  const std::size_t length = FormatFailureReport(failure.ClassName(), where.module_name,
                                                 where.offset, failure.Message(), report);
  DrainOutput();
  IoCheck();
  ConvertReportText({report, length});
  WriteToStandardError({report, length});
  WriteToStandardError("\r\n");
}

// Reports the failure, or the one that replaces it, and gives the exit code.
int EndWithFailure(const Exception& failure) {
  if (PlatformClaimsUnhandledFailure()) throw;
  try {
    ReportFailure(failure);
  } catch (const Exception& replacement) {
    return EndWithFailure(replacement);
  }
  // Everything has been written out by the report: this write-out has nothing to fail on.
  DrainOutput();
  return 1;
}

int RunMainRoutine(MainRoutine main_routine) {
  try {
    main_routine();
    // Output lost at the very end is a failure too, not a successful run.
    DrainOutput();
    IoCheck();
    return 0;
  } catch (const Exception& failure) {
    return EndWithFailure(failure);
  }
}

}  // namespace

Exception::Exception(std::string_view message, const void* location)
    : message_length_(std::min(message.size(), kMessageCapacity)), location_(location) {
  std::memcpy(message_, message.data(), message_length_);
}

EInOutError::EInOutError(std::int32_t error_code, const void* location)
    : Exception(IoErrorMessageText(error_code).message, location), error_code_(error_code) {}

std::string_view IoErrorMessage(std::int32_t code,
                                std::span<char, Exception::kMessageCapacity> text) {
  for (const IoErrorText& row : kIoErrorTexts) {
    if (row.code == code) return row.message;
  }
  char digits[kMaxDecimalLength];
  BoundedText message(text);
  message.Append("I/O error ");
  message.Append(FormatDecimal(code, digits));
  return message.Text();
}

std::size_t FormatFailureReport(std::string_view class_name, std::string_view module_name,
                                std::uintptr_t offset, std::string_view message,
                                std::span<char, kReportCapacity> report) {
  BoundedText text(report);
  text.Append("Exception ");
  text.Append(class_name);
  text.Append(" in module ");
  text.Append(module_name);
  text.Append(" at ");
  text.AppendHex(offset);
  text.Append(".\r\n");
  text.Append(message);
  if (!message.empty() && !message.ends_with('.')) text.Append(".");
  text.Append("\r\n");
  return text.Text().size();
}

void RunConsoleProgram(MainRoutine main_routine) {
  EnterConsoleMode();
  EndProcess(RunMainRoutine(main_routine));
}

}  // namespace console
