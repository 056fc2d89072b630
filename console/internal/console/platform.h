// What the console dialogue library needs of the platform it runs on.
//
// Everything platform-specific sits behind this header: one implementation per platform is
// compiled in (platform_linux.cpp or platform_win32.cpp). The stream operations form an interface
// so that the reader and the writer can also be driven by a scripted stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/fixed_text.h"

namespace console {

enum class StandardStream { Input, Output, Error };

enum class StreamKind {
  Unknown,          // the platform cannot tell what stands behind the handle
  CharacterDevice,  // an interactive console, or another character device such as the null device
  FileOrPipe,
};

struct StreamHandle {
  std::intptr_t value = 0;
};

struct OpenResult {
  bool ok = false;
  StreamHandle handle;
};

// A read that delivers no bytes and no error means the input has ended.
struct ReadResult {
  std::size_t count = 0;
  std::int32_t error = 0;  // the platform's error number, 0 on success
};

class StreamPlatform {
 public:
  virtual OpenResult OpenStandard(StandardStream stream) = 0;
  // One read of up to bytes.size() bytes.
  virtual ReadResult Read(StreamHandle handle, std::span<unsigned char> bytes) = 0;
  // Hands all the bytes to the platform; returns 0, or the platform's error number.
  virtual std::int32_t Write(StreamHandle handle, std::span<const unsigned char> bytes) = 0;
  virtual StreamKind KindOf(StreamHandle handle) = 0;
  // Gives up a standard handle whose kind could not be told.
  virtual void Release(StreamHandle handle) = 0;
  // Closes a standard stream for good at the end of a run, where a file's system may report
  // only now what it could not keep (a network file system, say). Returns 0, or the platform's
  // error number. A platform that reports every loss at the write closes nothing.
  virtual std::int32_t Close(StreamHandle handle) = 0;

  StreamPlatform() = default;
  StreamPlatform(const StreamPlatform&) = delete;
  StreamPlatform& operator=(const StreamPlatform&) = delete;

 protected:
  // Never destroyed through this interface: the streams live as long as the process.
  ~StreamPlatform() = default;
};

// The streams of this process, on descriptors or handles: each platform's source defines them.
// Final, and never destroyed through the interface, so its destructor need not be virtual.
class SystemStreamPlatform final : public StreamPlatform {  // NOLINT(*-virtual-class-destructor)
 public:
  constexpr SystemStreamPlatform() = default;
  OpenResult OpenStandard(StandardStream stream) override;
  ReadResult Read(StreamHandle handle, std::span<unsigned char> bytes) override;
  std::int32_t Write(StreamHandle handle, std::span<const unsigned char> bytes) override;
  StreamKind KindOf(StreamHandle handle) override;
  void Release(StreamHandle handle) override;
  std::int32_t Close(StreamHandle handle) override;
};

// One object, initialised by the compiler: the process's reader and writer refer to it from
// the start, with no set-up at run time.
inline constinit SystemStreamPlatform system_streams;

constexpr StreamPlatform& SystemStreams() { return system_streams; }

// A module file's name, the last part of its path: room for the longest a platform gives, with
// the mark of a lost name that Linux may add.
inline constexpr std::size_t kModuleNameCapacity = 512;
using ModuleName = FixedText<kModuleNameCapacity>;

// Where a code address lies: the name of the module file that holds it, and its offset from the
// start of that module's loaded image. An empty name when no module holds the address.
struct CodeLocation {
  ModuleName module_name;
  std::uintptr_t offset = 0;
};

CodeLocation LocateCode(const void* address);

// The row of the I/O error message table whose meaning a platform error number has, or 0 when
// none has it.
std::int32_t MessageTableCodeOf(std::int32_t platform_error);

// Puts the process in the mode in which failures are reported as text on standard error.
void EnterConsoleMode();

// Converts the failure report in place to the code page of the console.
void ConvertReportText(std::span<char> text);

// Offers an unhandled failure to the platform first; true when the platform takes it over
// (a debugger is attached, say) and the program must not report it itself.
bool PlatformClaimsUnhandledFailure();

// Ends the process with the exit code.
[[noreturn]] void EndProcess(int exit_code);

}  // namespace console
