// The reader behind the console's input statements, and the parser of its integer tokens: the
// library's own parts, for its sources, tests and fuzzers. Programs use console_input.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "console/platform.h"

namespace console {

inline constexpr std::size_t kInputBufferSize = 128;
inline constexpr std::size_t kMaxTokenLength = 32;

// Accepts an integer token: an optional sign, then decimal digits, or a hexadecimal prefix
// ("$", "x", "X", "0x", "0X") and hexadecimal digits. Decimal values must fit a signed 32-bit
// integer; hexadecimal ones an unsigned 32-bit pattern, read as two's complement.
std::optional<std::int32_t> ParseInteger(std::span<const unsigned char> token);

// A buffered reader of standard input, attached at its first request.
class InputReader {
 public:
  constexpr explicit InputReader(StreamPlatform& platform) : platform_(platform) {}

  // Skips blanks and reads one integer token. Returns 0 when the input ends first.
  std::int32_t ReadInteger();
  // Discards input up to and including the next LF, or up to the end of input.
  void SkipLine();
  // True once a request has met the end of input. The end is final, so this asks the platform
  // nothing; a marker that no request has reached yet does not count.
  bool InputEnded() const { return end_met_; }

 private:
  // The next input byte, or nothing at the end of input. A failed read also gives nothing, with
  // its code left pending, but it is not the end: the next request reads again.
  std::optional<unsigned char> NextByte();
  // Gives back the byte the immediately preceding NextByte delivered.
  void UngetByte() { --position_; }
  bool Attach();
  void Refill();
  bool SkipBlanks();

  StreamPlatform& platform_;
  bool attached_ = false;
  StreamHandle handle_;
  unsigned char buffer_[kInputBufferSize] = {};
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool end_met_ = false;
};

}  // namespace console
