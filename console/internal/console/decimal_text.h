// The decimal text of a signed 32-bit value, shared by the writer and the error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace console {

inline constexpr std::size_t kMaxDecimalLength = 11;  // "-2147483648"

// "-" for a negative value, then the digits of its magnitude, no leading zeros. Built at the end
// of digits; returns the part that holds the text.
constexpr std::string_view FormatDecimal(std::int32_t value,
                                         std::span<char, kMaxDecimalLength> digits) {
  // The magnitude is taken unsigned, so that -2147483648 needs no wider type.
  std::uint32_t magnitude =
      value < 0 ? 0U - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::size_t start = digits.size();
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  return {digits.data() + start, digits.size() - start};
}

}  // namespace console
