// Console output and the check that ends every console statement.
//
// The write operations never stop the program: a problem is left as the pending I/O error code,
// and IoCheck turns it into an EInOutError.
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
  explicit OutputWriter(StreamPlatform& platform) : platform_(platform) {}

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

// The operations of the process's one writer of standard output.
void WriteText(std::string_view text);
void WriteInteger(std::int32_t value);
void WriteLineEnd();
void FlushOutput();
void DrainOutput();
void CloseOutput();

// Ends a console statement: returns when no I/O error code is pending, otherwise clears it and
// raises an EInOutError located at the return point of this call.
//
// That return point names the statement in the failure report, so each statement's check must
// stay one call in its own routine: never copied, as clang otherwise copies the first pass of
// perfecttest's request loop (GCC has no such attribute; the location tests check its builds),
// and never a tail jump that returns into the routine's caller (console_statements, in
// console/CMakeLists.txt, forbids those).
#if defined(__clang__)
[[clang::noduplicate]]
#endif
void IoCheck();

}  // namespace console
