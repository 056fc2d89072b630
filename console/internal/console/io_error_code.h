// I/O error codes, as a failure carries them, and the message of each code: the library's own,
// and its tests'. The pending code itself, which a failing console operation leaves and IoCheck
// takes, is in pending_io_code.h.
#pragma once

#include <cstdint>

#include "console/fixed_text.h"

namespace console {

// Where a code came from: the library's codes and the platform's error numbers share one range
// of numbers, but not their meanings.
enum class IoCodeOrigin { Library, Platform };

struct IoError {
  std::int32_t code = 0;  // 0: nothing pending
  IoCodeOrigin origin = IoCodeOrigin::Library;
};

// The message table's text for the error, else "I/O error %d" with its code. A platform number
// gets a text of the table only where the platform says the meaning is the same.
MessageText IoErrorMessage(IoError error);

}  // namespace console
