#include "console/console_input.h"

#include "console/input_reader.h"
#include "console/pending_io_code.h"

namespace console {
namespace {

constexpr unsigned char kEndOfInputMarker = 26;  // Ctrl+Z

// Every control byte and space, but not the end-of-input marker, which is never delivered.
constexpr bool IsBlank(unsigned char byte) { return byte <= ' ' && byte != kEndOfInputMarker; }

// A token of at most kMaxTokenLength bytes, collected without allocating.
class Token {
 public:
  bool Full() const { return length_ == kMaxTokenLength; }
  void Append(unsigned char byte) { bytes_[length_++] = byte; }
  std::span<const unsigned char> Bytes() const { return {bytes_, length_}; }

 private:
  unsigned char bytes_[kMaxTokenLength] = {};
  std::size_t length_ = 0;
};

std::optional<unsigned> DigitValue(unsigned char byte, unsigned base) {
  unsigned value = 16;
  if (byte >= '0' && byte <= '9') value = byte - unsigned{'0'};
  if (byte >= 'a' && byte <= 'f') value = byte - unsigned{'a'} + 10;
  if (byte >= 'A' && byte <= 'F') value = byte - unsigned{'A'} + 10;
  if (value >= base) return std::nullopt;
  return value;
}

// Length of the hexadecimal prefix at the start of digits, 0 when there is none.
std::size_t HexPrefixLength(std::span<const unsigned char> digits) {
  if (digits.empty()) return 0;
  if (digits[0] == '$' || digits[0] == 'x' || digits[0] == 'X') return 1;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 2;
  return 0;
}

// Digits below 2^32, as the bit pattern they denote; leading zeros are free.
std::optional<std::uint32_t> ParseHexPattern(std::span<const unsigned char> digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t pattern = 0;
  for (const unsigned char byte : digits) {
    const std::optional<unsigned> digit = DigitValue(byte, 16);
    if (!digit || pattern >= (std::uint32_t{1} << 28)) return std::nullopt;
    pattern = pattern * 16 + *digit;
  }
  return pattern;
}

// Digits whose value is at most 2^31, the largest magnitude a signed 32-bit value can have.
std::optional<std::uint32_t> ParseDecimalMagnitude(std::span<const unsigned char> digits) {
  constexpr std::uint64_t kLargestMagnitude = std::uint64_t{1} << 31;
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const unsigned char byte : digits) {
    const std::optional<unsigned> digit = DigitValue(byte, 10);
    if (!digit) return std::nullopt;
    magnitude = magnitude * 10 + *digit;
    if (magnitude > kLargestMagnitude) return std::nullopt;
  }
  return static_cast<std::uint32_t>(magnitude);
}

// Two's complement: the conversion of an unsigned pattern to a signed value is modular.
std::int32_t ApplySign(std::uint32_t pattern, bool negative) {
  return static_cast<std::int32_t>(negative ? 0U - pattern : pattern);
}

// The process's one reader, initialised by the compiler: nothing to set up or guard at run time.
constinit InputReader standard_input{SystemStreams()};

InputReader& StandardInput() { return standard_input; }

}  // namespace

std::optional<std::int32_t> ParseInteger(std::span<const unsigned char> token) {
  bool negative = false;
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) {
    negative = token[0] == '-';
    token = token.subspan(1);
  }
  if (const std::size_t prefix = HexPrefixLength(token); prefix > 0) {
    const std::optional<std::uint32_t> pattern = ParseHexPattern(token.subspan(prefix));
    if (!pattern) return std::nullopt;
    return ApplySign(*pattern, negative);
  }
  const std::optional<std::uint32_t> magnitude = ParseDecimalMagnitude(token);
  if (!magnitude || (!negative && *magnitude > INT32_MAX)) return std::nullopt;
  return ApplySign(*magnitude, negative);
}

bool InputReader::Attach() {
  const OpenResult input = platform_.OpenStandard(StandardStream::Input);
  if (!input.ok) {
    SetPendingIoCode(kInputNotObtainable);
    return false;
  }
  handle_ = input.handle;
  position_ = 0;
  count_ = 0;
  attached_ = true;
  return true;
}

void InputReader::Refill() {
  position_ = 0;
  count_ = 0;
  const ReadResult read = platform_.Read(handle_, buffer_);
  if (read.error != 0) {
    // Nothing but the code is kept: the next request reads again.
    SetPendingPlatformError(read.error);
  } else if (read.count == 0) {
    // The marker makes the end final: it is met from now on without another read.
    buffer_[0] = kEndOfInputMarker;
    count_ = 1;
  } else {
    count_ = read.count;
  }
}

std::optional<unsigned char> InputReader::NextByte() {
  if (!attached_ && !Attach()) return std::nullopt;
  if (position_ == count_) Refill();
  if (position_ == count_) return std::nullopt;
  const unsigned char byte = buffer_[position_];
  // The position stays on the marker, so nothing behind it is ever delivered.
  if (byte == kEndOfInputMarker) {
    end_met_ = true;
    return std::nullopt;
  }
  ++position_;
  return byte;
}

// Leaves the first token byte as the next byte of input; false when the input ends first.
bool InputReader::SkipBlanks() {
  while (const std::optional<unsigned char> byte = NextByte()) {
    if (!IsBlank(*byte)) {
      UngetByte();
      return true;
    }
  }
  return false;
}

std::int32_t InputReader::ReadInteger() {
  if (!SkipBlanks()) return 0;
  Token token;
  while (!token.Full()) {
    const std::optional<unsigned char> byte = NextByte();
    if (!byte) break;
    if (IsBlank(*byte)) {
      UngetByte();  // normally the line end, left for SkipLine
      break;
    }
    token.Append(*byte);
  }
  const std::optional<std::int32_t> value = ParseInteger(token.Bytes());
  if (!value) {
    SetPendingIoCode(kInvalidNumericInput);
    return 0;
  }
  return *value;
}

void InputReader::SkipLine() {
  while (const std::optional<unsigned char> byte = NextByte()) {
    if (*byte == '\n') return;
  }
}

std::int32_t ReadInteger() { return StandardInput().ReadInteger(); }

void SkipLine() { StandardInput().SkipLine(); }

void ExpectMoreInput() {
  if (StandardInput().InputEnded()) SetPendingIoCode(kReadBeyondEndOfFile);
}

}  // namespace console
