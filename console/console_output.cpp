/*
 * Gathers text and decimal integers in one process-wide buffer and sends them to standard output,
 * which the first append opens. The free functions forward to that single writer, and its writes
 * all go through Append. A console also gets the held bytes at a line end; other streams wait for
 * a full buffer or DrainOutput. Failures are left as pending codes.
 */
#include "console/console_output.h"

#include <cstdint>
#include <cstring>

#include "console/decimal_text.h"
#include "console/output_writer.h"
#include "console/pending_io_code.h"

namespace console {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::span<const unsigned char> BytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The process's one writer, initialised by the compiler: nothing to set up or guard at run time.
constinit OutputWriter standard_output{SystemStreams()};

OutputWriter& StandardOutput() { return standard_output; }

}  // namespace

bool OutputWriter::Open() {
  const OpenResult output = platform_.OpenStandard(StandardStream::Output);
  if (!output.ok) {
    SetPendingIoCode(kOutputNotObtainable);
    return false;
  }
  const StreamKind kind = platform_.KindOf(output.handle);
  if (kind == StreamKind::Unknown) {
    platform_.Release(output.handle);
    SetPendingIoCode(kOutputNotObtainable);
    return false;
  }
  // State changes only after both checks pass, so a failed opening leaves the writer closed and
  // the next append tries again.
  handle_ = output.handle;
  count_ = 0;
  console_ = kind == StreamKind::CharacterDevice;
  open_ = true;
  return true;
}

std::int32_t OutputWriter::WriteOut() {
  if (count_ == 0) return 0;
  const std::int32_t error = platform_.Write(handle_, {buffer_, count_});
  // Emptied even when the write failed, so the same bytes are not sent again.
  count_ = 0;
  return error;
}

void OutputWriter::WriteOutRecordingFailure() {
  if (const std::int32_t error = WriteOut(); error != 0) SetPendingPlatformError(error);
}

// The buffer never stays full: the moment it holds kOutputBufferSize bytes it is written out.
void OutputWriter::Append(std::span<const unsigned char> bytes) {
  if (!open_ && !Open()) return;
  // With 3 bytes free, a 3-byte text fills the buffer, is written out at once and leaves nothing
  // for the final copy; a 2-byte text skips the loop.
  for (std::size_t free = kOutputBufferSize - count_; bytes.size() >= free;
       free = kOutputBufferSize - count_) {
    std::memcpy(buffer_ + count_, bytes.data(), free);
    count_ = kOutputBufferSize;
    bytes = bytes.subspan(free);
    if (const std::int32_t error = WriteOut(); error != 0) {
      SetPendingPlatformError(error);
      return;  // the rest of this operation's bytes are dropped
    }
  }
  std::memcpy(buffer_ + count_, bytes.data(), bytes.size());
  count_ += bytes.size();
}

void OutputWriter::WriteText(std::string_view text) { Append(BytesOf(text)); }

void OutputWriter::WriteInteger(std::int32_t value) {
  char digits[kMaxDecimalLength];
  Append(BytesOf(FormatDecimal(value, digits)));
}

void OutputWriter::WriteLineEnd() {
  Append(BytesOf(kLineEnd));
  FlushOutput();
}

void OutputWriter::FlushOutput() {
  if (open_ && console_) WriteOutRecordingFailure();
}

// Unlike FlushOutput, this writes to files and pipes too.
void OutputWriter::DrainOutput() {
  if (open_) WriteOutRecordingFailure();
}

// Discards bytes still held, so DrainOutput must come first. The writer counts as closed even if
// Close fails; a later append opens it afresh.
void OutputWriter::CloseOutput() {
  if (!open_) return;
  open_ = false;
  count_ = 0;
  if (const std::int32_t error = platform_.Close(handle_); error != 0) {
    SetPendingPlatformError(error);
  }
}

void WriteText(std::string_view text) { StandardOutput().WriteText(text); }

void WriteInteger(std::int32_t value) { StandardOutput().WriteInteger(value); }

void WriteLineEnd() { StandardOutput().WriteLineEnd(); }

void FlushOutput() { StandardOutput().FlushOutput(); }

void DrainOutput() { StandardOutput().DrainOutput(); }

void CloseOutput() { StandardOutput().CloseOutput(); }

}  // namespace console
