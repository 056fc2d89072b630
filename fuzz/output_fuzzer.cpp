// Runs arbitrary sequences of the write operations and the close, with failing writes and either
// kind of standard output, and checks what reaches the platform against a byte-at-a-time model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "console/input_reader.h"
#include "console/output_writer.h"
#include "console/pending_io_code.h"
#include "fake_streams.h"
#include "fuzz_property.h"
#include "pending_code.h"

namespace {

using console::StreamKind;

using fuzz::Require;

// The writer's rules, one byte at a time: a block goes out the moment it is full, and a failed
// write loses it and the rest of that operation.
class ModelWriter {
 public:
  ModelWriter(bool obtainable, StreamKind kind, const std::set<std::size_t>& failing_writes,
              std::int32_t error)
      : obtainable_(obtainable), kind_(kind), failing_writes_(failing_writes), error_(error) {}

  // Opening happens on the first append, even of empty text. Appending 300 bytes to an empty
  // buffer makes two writes of 128 and leaves 44 held; if the first write fails, the other 172 are
  // dropped.
  void Append(const std::string& bytes) {
    if (!open_ && !Open()) return;
    for (const char byte : bytes) {
      held_ += byte;
      if (held_.size() == 128 && !WriteOut()) return;
    }
  }
  // The flush follows even a failed append, and then does nothing: either the output is not open
  // or the failed write has emptied the buffer.
  void LineEnd() {
    Append("\r\n");
    Flush();
  }
  void Flush() {
    if (open_ && kind_ == StreamKind::CharacterDevice) WriteOut();
  }
  void Drain() {
    if (open_) WriteOut();
  }
  // The fake platform's close succeeds; the next write opens standard output again.
  void Close() {
    // Held bytes are dropped without a write, so text that must survive a close has to be drained
    // first.
    open_ = false;
    held_.clear();
  }

  const std::vector<std::string>& Writes() const { return writes_; }
  std::int32_t Code() const { return code_; }

 private:
  bool Open() {
    // open_ stays false, so the next append tries again and sets the code again.
    if (!obtainable_ || kind_ == StreamKind::Unknown) {
      code_ = console::kOutputNotObtainable;
      return false;
    }
    open_ = true;
    return true;
  }
  bool WriteOut() {
    if (held_.empty()) return true;
    // Recorded before the failure is looked up, so failed attempts are listed and numbered as
    // well. The write just recorded has index size() - 1, the numbering failing_writes_ uses.
    writes_.push_back(held_);
    held_.clear();
    if (failing_writes_.count(writes_.size() - 1) == 0) return true;
    code_ = error_;
    return false;
  }

  bool obtainable_;
  StreamKind kind_;
  const std::set<std::size_t>& failing_writes_;
  std::int32_t error_;
  bool open_ = false;
  std::string held_;
  std::vector<std::string> writes_;
  // Keeps the last failure and is not cleared by later successes, which is why the target compares
  // it with a code it only looks at and does not take.
  std::int32_t code_ = 0;
};

// WriteInteger's text reads back as the same value.
void CheckReadsBack(std::int32_t value) {
  console::test::FakeStreams streams;
  console::OutputWriter writer(streams);
  writer.WriteInteger(value);
  // An integer has at most 11 characters, as in "-2147483648", far short of a full block, so
  // nothing would reach the streams without this.
  writer.DrainOutput();
  Require(streams.Writes().size() == 1, "an integer drains in one write");
  const std::string& text = streams.Writes()[0];
  Require(console::ParseInteger(
              {reinterpret_cast<const unsigned char*>(text.data()), text.size()}) == value,
          "an integer reads back as itself");
  // Reading back alone would accept any spelling the parser takes; this pins the exact text.
  Require(text == std::to_string(value), "an integer is written in plain decimal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool obtainable = data.ConsumeIntegralInRange(0, 15) != 0;
  const auto kind = data.PickValueInArray({StreamKind::FileOrPipe, StreamKind::FileOrPipe,
                                           StreamKind::CharacterDevice, StreamKind::CharacterDevice,
                                           StreamKind::Unknown});
  std::int32_t error = data.ConsumeIntegral<std::int32_t>();
  // With a zero error a failed write would look the same as a successful one in the pending code.
  if (error == 0) error = 32;
  std::set<std::size_t> failing_writes;
  // The count is drawn once, for up to three indices; equal ones merge in the set.
  for (int i = data.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    failing_writes.insert(data.ConsumeIntegralInRange<std::size_t>(0, 40));
  }

  console::test::FakeStreams streams;
  streams.OutputKind(kind);
  if (!obtainable) streams.CannotOpen(console::StandardStream::Output);
  for (const std::size_t index : failing_writes) streams.FailWrite(index, error);
  console::OutputWriter writer(streams);
  ModelWriter model(obtainable, kind, failing_writes, error);
  console::test::TakePendingIoCode();

  // Each turn draws its operation from the data, so the data shrinks and the loop ends.
  while (data.remaining_bytes() > 0) {
    const std::size_t writes_before = streams.Writes().size();
    bool draining = false;
    switch (data.ConsumeIntegralInRange(0, 6)) {
      case 0:
      case 1: {
        // Up to 300 bytes, so one call can cross several block limits: with 127 already held, 427
        // bytes make three writes and leave 43.
        const std::string text =
            data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 300));
        writer.WriteText(text);
        model.Append(text);
        break;
      }
      case 2: {
        const auto value = data.ConsumeIntegral<std::int32_t>();
        writer.WriteInteger(value);
        model.Append(std::to_string(value));
        CheckReadsBack(value);
        break;
      }
      case 3:
        writer.WriteLineEnd();
        model.LineEnd();
        break;
      case 4:
        writer.FlushOutput();
        model.Flush();
        break;
      case 5:
        writer.DrainOutput();
        model.Drain();
        draining = true;
        break;
      case 6:
        writer.CloseOutput();
        model.Close();
        break;
    }
    Require(streams.Writes() == model.Writes(), "the writes are the model's");
    Require(console::PendingIoCode() == model.Code(), "the pending code is the model's");
    // A file or a pipe gets whole blocks only, but for a drain.
    if (kind == StreamKind::FileOrPipe && !draining) {
      // Only this operation's writes are examined, since an earlier drain may rightly have left a
      // short one in the list.
      for (std::size_t i = writes_before; i < streams.Writes().size(); ++i) {
        Require(streams.Writes()[i].size() == 128, "a file or a pipe gets whole blocks");
      }
    }
  }
  return 0;
}
