// The platform layer on Linux: the standard streams are descriptors 0, 1 and 2. Where code
// lies, and the name of its module's file, is found in code_location_linux.cpp.
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "console/platform.h"

namespace console {
namespace {

int DescriptorOf(StreamHandle handle) { return static_cast<int>(handle.value); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

struct Wait {
  int error = 0;         // the error of the wait itself
  bool hung_up = false;  // the other side has gone: no more will come
};

// Waits until the descriptor is ready, however often a signal interrupts the wait. A descriptor
// that another program left non-blocking is waited for so, as a blocking one would be: a read or
// write that would wait is no failure.
Wait AwaitDescriptor(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return {.error = errno};
  }
  return {.hung_up = (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0};
}

// A terminal in non-canonical mode with MIN 0, as a full-screen program that crashed may leave
// it, answers a read with nothing at once while nothing has been typed: there, no bytes mean
// "nothing yet", not the end of the input.
bool ReadsNothingWhileWaiting(int fd) {
  termios mode{};
  return ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0 && mode.c_cc[VMIN] == 0;
}

std::intptr_t DescriptorFor(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input: return STDIN_FILENO;
    case StandardStream::Output: return STDOUT_FILENO;
    case StandardStream::Error: return STDERR_FILENO;
  }
  return -1;
}

}  // namespace

OpenResult SystemStreamPlatform::OpenStandard(StandardStream stream) {
  return {.ok = true, .handle = {DescriptorFor(stream)}};
}

ReadResult SystemStreamPlatform::Read(StreamHandle handle, std::span<unsigned char> bytes) {
  const int fd = DescriptorOf(handle);
  bool hung_up = false;
  for (;;) {
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    if (got > 0) return {.count = static_cast<std::size_t>(got), .error = 0};
    if (got == 0 && (hung_up || !ReadsNothingWhileWaiting(fd))) return {};  // the end
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && !WouldBlock(errno)) return {.count = 0, .error = errno};
    // Nothing yet: wait for a byte, or for the hang-up after which nothing means the end.
    const Wait wait = AwaitDescriptor(fd, POLLIN);
    if (wait.error != 0) return {.count = 0, .error = wait.error};
    hung_up = wait.hung_up;
  }
}

std::int32_t SystemStreamPlatform::Write(StreamHandle handle,
                                         std::span<const unsigned char> bytes) {
  const int fd = DescriptorOf(handle);
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(put));
    } else if (put == 0) {
      return EIO;  // a write that takes nothing of what it is given would never finish
    } else if (errno == EINTR) {
      continue;
    } else if (!WouldBlock(errno)) {
      return errno;
    } else if (const Wait wait = AwaitDescriptor(fd, POLLOUT); wait.error != 0) {
      return wait.error;
    }
  }
  return 0;
}

StreamKind SystemStreamPlatform::KindOf(StreamHandle handle) {
  struct stat status {};
  if (::fstat(DescriptorOf(handle), &status) != 0) return StreamKind::Unknown;
  return S_ISCHR(status.st_mode) ? StreamKind::CharacterDevice : StreamKind::FileOrPipe;
}

// The descriptor is left open: closing a standard descriptor would only free its number.
void SystemStreamPlatform::Release(StreamHandle /*handle*/) {}

// Linux has closed the descriptor even when the close was interrupted: nothing is retried.
std::int32_t SystemStreamPlatform::Close(StreamHandle handle) {
  if (::close(DescriptorOf(handle)) == 0 || errno == EINTR) return 0;
  return errno;
}

// The table's numbers are another platform's; only these errno values share their meaning.
std::int32_t MessageTableCodeOf(std::int32_t platform_error) {
  switch (platform_error) {
    case ENOENT: return 2;  // File not found
    case EMFILE: return 4;  // Too many open files
    case EACCES: return 5;  // File access denied
    default: return 0;
  }
}

void EnterConsoleMode() {
  // A write to a pipe whose reader has gone must fail with EPIPE, and one past the file size
  // limit with EFBIG, not end the process unreported.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

void ConvertReportText(std::span<char> /*text*/) {}

bool PlatformClaimsUnhandledFailure() { return false; }

// exit, not _exit: after the last check nothing of the programs' own is left to flush or close
// (no stdio, no exit handler, no static destructor), and what tools hook at exit (a sanitizer's
// leak check, coverage data) must run.
void EndProcess(int exit_code) { std::exit(exit_code); }

}  // namespace console
