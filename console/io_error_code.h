// The pending I/O error code: left by a failing console operation, turned into a failure by
// IoCheck. One per thread; 0 when nothing is pending.
#pragma once

#include <cstdint>

namespace console {

inline constexpr std::int32_t kReadBeyondEndOfFile = 100;
inline constexpr std::int32_t kInputNotObtainable = 104;
inline constexpr std::int32_t kOutputNotObtainable = 105;
inline constexpr std::int32_t kInvalidNumericInput = 106;

// Replaces whatever code is pending.
void SetPendingIoCode(std::int32_t code);
std::int32_t PendingIoCode();
// Returns the pending code and clears it.
std::int32_t TakePendingIoCode();

}  // namespace console
