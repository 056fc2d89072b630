/*
 * Builds the exception for a failed I/O operation, its message taken from a small table or,
 * failing that, made from the number.
 */
#include "console/io_error_code.h"

#include <string_view>

#include "console/console_program.h"
#include "console/decimal_text.h"
#include "console/platform.h"

namespace console {
namespace {

struct IoErrorText {
  std::int32_t code;
  std::string_view message;
};

// No row may use code 0, the mark of a platform error without a match; 104 and 105 have no row
// either.
constexpr IoErrorText kIoErrorTexts[] = {
    {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
    {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
    {106, "Invalid numeric input"},
};

}  // namespace

MessageText IoErrorMessage(IoError error) {
  // Translated first because numbers collide: Linux's EIO is 5, but becomes 0 and so misses row 5.
  const std::int32_t row =
      error.origin == IoCodeOrigin::Platform ? MessageTableCodeOf(error.code) : error.code;
  for (const IoErrorText& text : kIoErrorTexts) {
    if (text.code == row) return MessageText(text.message);
  }
  char digits[kMaxDecimalLength];
  MessageText message("I/O error ");
  // The untranslated code, since row may be 0 here.
  message.Append(FormatDecimal(error.code, digits));
  return message;
}

// Stores the untranslated code too: Linux's EACCES reads as row 5 but keeps 13.
EInOutError::EInOutError(IoError error, const void* location)
    : Exception("EInOutError", IoErrorMessage(error).View(), location), error_code_(error.code) {}

}  // namespace console
