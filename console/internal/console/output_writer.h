// The writer behind the console's output statements: the library's own part, for its sources,
// tests and fuzzers. Programs use console_output.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/platform.h"

namespace console {

inline constexpr std::size_t kOutputBufferSize = 128;

// A buffered writer of standard output, opened by its first write. A console gets its bytes when
// a statement flushes; a file or a pipe only in blocks of kOutputBufferSize and when drained.
class OutputWriter {
 public:
  constexpr explicit OutputWriter(StreamPlatform& platform) : platform_(platform) {}

  void WriteText(std::string_view text);
  void WriteInteger(std::int32_t value);
  // Appends CR LF, then flushes.
  void WriteLineEnd();
  // Hands the held bytes to a console; does nothing for a file or a pipe.
  void FlushOutput();
  // Hands the held bytes to the platform, whatever standard output is.
  void DrainOutput();
  // Closes standard output for good, if a write has opened it; a failing close is recorded as a
  // failing write is. At the end of a normal run, after DrainOutput.
  void CloseOutput();

 private:
  bool Open();
  void Append(std::span<const unsigned char> bytes);
  // Hands over the held bytes, which are gone afterwards even when the write fails.
  std::int32_t WriteOut();
  void WriteOutRecordingFailure();

  StreamPlatform& platform_;
  bool open_ = false;
  bool console_ = false;
  StreamHandle handle_;
  unsigned char buffer_[kOutputBufferSize] = {};
  std::size_t count_ = 0;
};

// What the program frame does with the process's one writer at the end of a run.
void DrainOutput();
void CloseOutput();

}  // namespace console
