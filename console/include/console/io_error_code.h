// I/O error codes: the pending code that a failing console operation leaves and IoCheck turns
// into a failure, and the message of each code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/fixed_text.h"

namespace console {

// The library's own codes.
inline constexpr std::int32_t kReadBeyondEndOfFile = 100;
inline constexpr std::int32_t kInputNotObtainable = 104;
inline constexpr std::int32_t kOutputNotObtainable = 105;
inline constexpr std::int32_t kInvalidNumericInput = 106;

// Where a code came from: the library's codes and the platform's error numbers share one range
// of numbers, but not their meanings.
enum class IoCodeOrigin { Library, Platform };

struct IoError {
  std::int32_t code = 0;  // 0: nothing pending
  IoCodeOrigin origin = IoCodeOrigin::Library;
};

// The pending code, one per thread. Setting it replaces whatever is pending.
void SetPendingIoCode(std::int32_t code);
void SetPendingPlatformError(std::int32_t error);
std::int32_t PendingIoCode();
// Returns the pending error and clears it.
IoError TakePendingIoError();

inline constexpr std::size_t kMessageCapacity = 64;
using MessageText = FixedText<kMessageCapacity>;

// The message table's text for the error, else "I/O error %d" with its code. A platform number
// gets a text of the table only where the platform says the meaning is the same.
MessageText IoErrorMessage(IoError error);

}  // namespace console
