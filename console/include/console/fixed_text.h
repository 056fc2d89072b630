// Text of a fixed capacity, built without allocating: the failure messages, the report and the
// module paths are all of this one kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace console {

template <std::size_t kCapacity>
class FixedText {
 public:
  FixedText() = default;
  explicit FixedText(std::string_view text) { Append(text); }

  // Appends what fits; the rest of the text is cut off.
  void Append(std::string_view text) {
    const std::size_t length = std::min(text.size(), kCapacity - length_);
    std::memcpy(bytes_ + length_, text.data(), length);
    length_ += length;
  }

  // Appends the whole text, dropping bytes from the front when it does not fit, so that the end
  // (a path's file name, say) is always kept.
  void AppendKeepingEnd(std::string_view text) {
    if (text.size() >= kCapacity) {
      text.remove_prefix(text.size() - kCapacity);
      length_ = 0;
    } else if (length_ + text.size() > kCapacity) {
      const std::size_t dropped = length_ + text.size() - kCapacity;
      std::memmove(bytes_, bytes_ + dropped, length_ - dropped);
      length_ -= dropped;
    }
    Append(text);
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

  void Clear() { length_ = 0; }

  std::string_view View() const { return {bytes_, length_}; }
  char* Data() { return bytes_; }

 private:
  char bytes_[kCapacity] = {};
  std::size_t length_ = 0;
};

// A failure's message: the longest of the message table's texts, and "I/O error " with any
// number. Here because a failure, which the programs see, holds one, and the library's message
// table, which they do not, makes them.
inline constexpr std::size_t kMessageCapacity = 64;
using MessageText = FixedText<kMessageCapacity>;

}  // namespace console
