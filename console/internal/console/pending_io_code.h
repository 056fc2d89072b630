// The pending code: what a failing console operation leaves, one per thread, for the IoCheck
// that ends its statement to take. The library's own, and its tests' and fuzzers'.
#pragma once

#include <cstdint>

#include "console/io_error_code.h"

namespace console {

// The library's own codes.
inline constexpr std::int32_t kReadBeyondEndOfFile = 100;
inline constexpr std::int32_t kInputNotObtainable = 104;
inline constexpr std::int32_t kOutputNotObtainable = 105;
inline constexpr std::int32_t kInvalidNumericInput = 106;

// Setting the pending code replaces whatever is pending.
void SetPendingIoCode(std::int32_t code);
void SetPendingPlatformError(std::int32_t error);
std::int32_t PendingIoCode();
// Returns the pending error and clears it.
IoError TakePendingIoError();

}  // namespace console
