// Feeds arbitrary input, in arbitrary pieces and with failing reads, through arbitrary sequences
// of ReadInteger and SkipLine, and checks every step against a deliberately simple reference.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/input_reader.h"
#include "console/pending_io_code.h"
#include "console/platform.h"
#include "fuzz_property.h"
#include "pending_code.h"

namespace {

// What one platform read delivers.
struct ReadEvent {
  enum class Kind { Bytes, Failure, End } kind;
  std::string bytes;       // 1 to 128 bytes, for Bytes
  std::int32_t error = 0;  // non-zero, for Failure
};

using fuzz::Require;

// The platform side: delivers the events in order, one per read, and insists that nothing is
// read once the end has been reported.
class ScriptedInput final : public console::StreamPlatform {
 public:
  ScriptedInput(const std::vector<ReadEvent>& events, int attach_failures)
      : events_(events), attach_failures_(attach_failures) {}

  // The first attach_failures_ calls fail and each uses one up, so with 2 the third attempt
  // succeeds. The reference counts its failures down the same way, which keeps both sides
  // attaching at the same operation.
  console::OpenResult OpenStandard(console::StandardStream stream) override {
    Require(stream == console::StandardStream::Input, "only standard input is opened");
    if (attach_failures_ > 0) {
      --attach_failures_;
      return {};
    }
    return {.ok = true, .handle = {0}};
  }

  console::ReadResult Read(console::StreamHandle /*handle*/,
                           std::span<unsigned char> bytes) override {
    Require(!end_reported_, "no read after the end of input");
    Require(bytes.size() == 128, "a read asks for 128 bytes");
    // Counted before the outcome is known, so failed reads and the one that reports the end count
    // too, as they do in the reference.
    ++reads_;
    // Running out of events reads as an end, so a script without an End event still finishes.
    if (next_ == events_.size() || events_[next_].kind == ReadEvent::Kind::End) {
      end_reported_ = true;
      return {};
    }
    const ReadEvent& event = events_[next_++];
    if (event.kind == ReadEvent::Kind::Failure) return {.count = 0, .error = event.error};
    // Fits the buffer: an event holds at most 128 bytes and the span was just checked to be 128
    // long.
    event.bytes.copy(reinterpret_cast<char*>(bytes.data()), event.bytes.size());
    return {.count = event.bytes.size(), .error = 0};
  }

  std::int32_t Write(console::StreamHandle /*handle*/,
                     std::span<const unsigned char> /*bytes*/) override {
    std::abort();  // reading never writes
  }
  console::StreamKind KindOf(console::StreamHandle /*handle*/) override { std::abort(); }
  void Release(console::StreamHandle /*handle*/) override { std::abort(); }
  std::int32_t Close(console::StreamHandle /*handle*/) override { std::abort(); }

  int Reads() const { return reads_; }

 private:
  // Held by reference, so the vector must outlive this object. The reference reader walks the same
  // vector with a position of its own.
  const std::vector<ReadEvent>& events_;
  int attach_failures_;
  std::size_t next_ = 0;
  bool end_reported_ = false;
  int reads_ = 0;
};

// An independent decoder: the digits are accumulated in 128 bits (a token has at most 32 bytes),
// and the range is checked once at the end.
std::optional<std::int32_t> DecodeSimply(const std::string& token) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  unsigned base = 10;
  // Tried before the one-character prefixes, since it starts with a digit. With "-0x1F" the sign
  // has moved i to 1, the prefix moves it to 3, and "1F" is left.
  if (token.compare(i, 2, "0x") == 0 || token.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < token.size() && (token[i] == '$' || token[i] == 'x' || token[i] == 'X')) {
    base = 16;
    i += 1;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", is rejected; a lone "0" matches
  // no prefix and goes on as a digit.
  if (i == token.size()) return std::nullopt;
  unsigned __int128 value = 0;
  for (; i < token.size(); ++i) {
    const std::string digits = "0123456789abcdef";
    const char lower =
        token[i] >= 'A' && token[i] <= 'F' ? static_cast<char>(token[i] + 32) : token[i];
    const std::size_t digit = digits.find(lower);
    // The position in the digit string is the digit's value, so 'a' gives 10, which is accepted in
    // base 16 and rejected in base 10.
    if (digit == std::string::npos || digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  if (base == 16) {
    // Hexadecimal input names a 32-bit pattern, not a signed magnitude: "$FFFFFFFF" gives -1, and
    // "-$FFFFFFFF" negates modulo 2^32 to 1.
    if (value >= (static_cast<unsigned __int128>(1) << 32)) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0U - pattern : pattern);
  }
  if (negative) {
    // The negative side reaches one further, so "-2147483648" passes while "2147483648" does not.
    // Negating in 64 bits keeps that case from overflowing.
    if (value > 2147483648U) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  }
  if (value > 2147483647U) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The reader's rules, written plainly over the same events.
class ReferenceReader {
 public:
  ReferenceReader(const std::vector<ReadEvent>& events, int attach_failures)
      : events_(events), attach_failures_(attach_failures) {}

  // Returns the value, or nothing for a rejected token.
  std::optional<std::int32_t> ReadInteger() {
    std::optional<unsigned char> byte;
    while ((byte = Next()) && *byte <= ' ') {
    }
    // No token began, because of the end, a failed read or a failed attach. That yields 0 and is
    // no rejection; Next has already set the code if there is one.
    if (!byte) return 0;
    std::string token(1, static_cast<char>(*byte));
    // The size is tested before Next is called, so a 32-byte token never causes a further read.
    // Byte 33 stays in the input and starts whatever the next operation reads.
    while (token.size() < 32) {
      byte = Next();
      // The end or a failed read closes the token, and the bytes gathered so far are still
      // decoded.
      if (!byte) break;
      if (*byte <= ' ') {
        // Next has just advanced offset_ within the current block, so stepping back one cannot
        // leave that block.
        --offset_;  // the blank stays in the input
        break;
      }
      token += static_cast<char>(*byte);
    }
    const std::optional<std::int32_t> value = DecodeSimply(token);
    // Replaces a read error that Next may have set while this token was being gathered.
    if (!value) code_ = console::kInvalidNumericInput;
    return value;
  }

  void SkipLine() {
    std::optional<unsigned char> byte;
    while ((byte = Next()) && *byte != '\n') {
    }
  }

  bool Ended() const { return ended_; }
  int Reads() const { return reads_; }
  // Clears the code as it hands it over, so each comparison covers one operation.
  std::int32_t TakeCode() { return std::exchange(code_, 0); }

 private:
  // Gives the next byte, or nothing at the end or on a failure. It attaches on first use and reads
  // a new event only when the current one has no byte left, which makes its read count the least
  // possible.
  std::optional<unsigned char> Next() {
    if (ended_) return std::nullopt;
    if (!attached_) {
      if (attach_failures_ > 0) {
        --attach_failures_;
        code_ = console::kInputNotObtainable;
        return std::nullopt;
      }
      attached_ = true;
    }
    // event_ is 0 both before the first read and while the first event is current; reads_ tells
    // the two apart.
    const ReadEvent* current = reads_ > 0 && event_ < events_.size() ? &events_[event_] : nullptr;
    if (current == nullptr || current->kind != ReadEvent::Kind::Bytes ||
        offset_ == current->bytes.size()) {
      if (reads_ > 0) ++event_;
      ++reads_;
      offset_ = 0;
      if (event_ == events_.size() || events_[event_].kind == ReadEvent::Kind::End) {
        ended_ = true;
        return std::nullopt;
      }
      // A failure does not end the input: this call gives nothing, and the next one moves on to
      // the following event.
      if (events_[event_].kind == ReadEvent::Kind::Failure) {
        code_ = events_[event_].error;
        return std::nullopt;
      }
    }
    // A block is never empty, as EventsFrom drops empty ones, so offset 0 is valid right after a
    // read.
    const auto byte = static_cast<unsigned char>(events_[event_].bytes[offset_]);
    if (byte == 26) {  // the marker ends the input, and stays where it is
      ended_ = true;
      return std::nullopt;
    }
    ++offset_;
    return byte;
  }

  const std::vector<ReadEvent>& events_;
  int attach_failures_;
  bool attached_ = false;
  bool ended_ = false;
  std::size_t event_ = 0;
  std::size_t offset_ = 0;
  int reads_ = 0;
  std::int32_t code_ = 0;
};

std::vector<ReadEvent> EventsFrom(FuzzedDataProvider& data) {
  std::vector<ReadEvent> events;
  while (data.remaining_bytes() > 0 && events.size() < 512) {
    const auto kind = data.ConsumeIntegral<std::uint8_t>();
    if (kind < 10) {
      const auto error = data.ConsumeIntegral<std::int32_t>();
      // Zero would mean success, so it is replaced by a non-zero code.
      events.push_back({ReadEvent::Kind::Failure, {}, error == 0 ? 5 : error});
    } else if (kind < 14) {
      events.push_back({ReadEvent::Kind::End, {}, 0});
    } else {
      std::string bytes =
          data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(1, 128));
      // The provider returns fewer bytes than asked once its data runs out, possibly none.
      if (!bytes.empty()) events.push_back({ReadEvent::Kind::Bytes, std::move(bytes), 0});
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int attach_failures = data.ConsumeIntegralInRange(0, 2);
  // Taken before the events, because EventsFrom goes on until the data is used up or 512 events
  // exist.
  const std::vector<std::uint8_t> operations =
      data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange<std::size_t>(1, 64));
  const std::vector<ReadEvent> events = EventsFrom(data);

  ScriptedInput platform(events, attach_failures);
  console::InputReader reader(platform);
  ReferenceReader reference(events, attach_failures);
  // The pending code outlives a run, so one left by an earlier input would be blamed on the first
  // operation here.
  console::test::TakePendingIoCode();
  for (const std::uint8_t operation : operations) {
    if (operation % 2 == 0) {
      const std::int32_t value = reader.ReadInteger();
      const std::optional<std::int32_t> expected = reference.ReadInteger();
      // For a rejected token the returned value is left unchecked; the pending code below has to
      // show the rejection.
      if (expected) Require(value == *expected, "the value is the reference decoder's");
    } else {
      reader.SkipLine();
      reference.SkipLine();
    }
    Require(console::test::TakePendingIoCode() == reference.TakeCode(),
            "the pending code is the reference's");
    // Equal read counts: nothing was read ahead of the reference, nor after the end.
    Require(platform.Reads() == reference.Reads(), "as many reads as the reference");
    Require(reader.InputEnded() == reference.Ended(),
            "the end is met where the reference meets it");
  }
  return 0;
}
