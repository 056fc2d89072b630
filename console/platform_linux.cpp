// The platform layer on Linux: the standard streams are descriptors 0, 1 and 2.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

struct ModuleSearch {
  std::uintptr_t address = 0;
  bool found = false;
  std::uintptr_t image_start = 0;
  const char* name = nullptr;  // as the loader knows it; empty for the main program
};

// dl_iterate_phdr callback: stops at the module one of whose loaded segments holds the address.
int MatchModule(dl_phdr_info* module, std::size_t /*size*/, void* data) {
  auto& search = *static_cast<ModuleSearch*>(data);
  bool holds_address = false;
  std::uintptr_t lowest = UINTPTR_MAX;
  for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = module->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = module->dlpi_addr + segment.p_vaddr;
    lowest = std::min(lowest, begin);
    holds_address =
        holds_address || (search.address >= begin && search.address - begin < segment.p_memsz);
  }
  if (!holds_address) return 0;
  search.found = true;
  search.image_start = lowest;
  search.name = module->dlpi_name;
  return 1;
}

// A file as the system knows it, whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool Of(const struct stat& status) const {
    return status.st_dev == device && status.st_ino == inode;
  }
};

// Reads the process's address map ("start-end perms offset dev inode   path" a line) a piece
// at a time and keeps the path of the file mapped at an address, and which file it is. The map
// names the file that is really there: also when the program was started through the dynamic
// loader, and whatever the length of its path.
class MappedFileSearch {
 public:
  explicit MappedFileSearch(std::uintptr_t address) : address_(address) {}

  // False when the map cannot be read or no file is mapped at the address.
  bool Run(ModulePath& path) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[256];
    ssize_t got = 0;
    while (!done_ && ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))) {
      for (ssize_t i = 0; i < got && !done_; ++i) Take(chunk[i], path);
    }
    ::close(fd);
    return done_ && !path.View().empty();
  }

  // Whether the path had to give up its front to fit.
  bool PathCut() const { return path_length_ > kModulePathCapacity; }
  FileIdentity File() const {
    return {.device = ::makedev(major_, minor_), .inode = static_cast<ino_t>(inode_)};
  }

 private:
  enum class Field { Start, End, Permissions, Offset, Major, Minor, Inode, Padding, Path };

  // The map writes a line end in a path as these four characters, and nothing else so.
  static constexpr std::string_view kEscapedLineEnd = "\\012";

  static int HexDigit(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return 0;
  }

  template <typename Number>
  static void AddDigit(Number& number, char byte, unsigned base) {
    number = number * base + static_cast<Number>(HexDigit(byte));
  }

  void Take(char byte, ModulePath& path) {
    if (byte == '\n') {
      if (matched_) {  // the line of the address, with its file and path, is complete
        AppendToPath(kEscapedLineEnd.substr(0, escaped_), path);
        done_ = true;
        return;
      }
      field_ = Field::Start;
      start_ = end_ = 0;
      major_ = minor_ = 0;
      inode_ = 0;
      escaped_ = 0;
      return;
    }
    switch (field_) {
      case Field::Start:
        if (byte == '-')
          field_ = Field::End;
        else
          AddDigit(start_, byte, 16);
        break;
      case Field::End:
        if (byte != ' ') {
          AddDigit(end_, byte, 16);
          break;
        }
        matched_ = address_ >= start_ && address_ < end_;
        field_ = Field::Permissions;
        break;
      case Field::Permissions:
        if (byte == ' ') field_ = Field::Offset;
        break;
      case Field::Offset:
        if (byte == ' ') field_ = Field::Major;
        break;
      case Field::Major:
        if (byte == ':')
          field_ = Field::Minor;
        else
          AddDigit(major_, byte, 16);
        break;
      case Field::Minor:
        if (byte == ' ')
          field_ = Field::Inode;
        else
          AddDigit(minor_, byte, 16);
        break;
      case Field::Inode:
        if (byte == ' ')
          field_ = Field::Padding;
        else
          AddDigit(inode_, byte, 10);
        break;
      case Field::Padding:
        if (byte == ' ') break;
        field_ = Field::Path;
        [[fallthrough]];
      case Field::Path:
        if (matched_) TakePathByte(byte, path);
        break;
    }
  }

  // Turns the map's escaped line ends back into the line ends of the file's own name.
  void TakePathByte(char byte, ModulePath& path) {
    if (byte == kEscapedLineEnd[escaped_]) {
      if (++escaped_ < kEscapedLineEnd.size()) return;
      escaped_ = 0;
      AppendToPath("\n", path);
      return;
    }
    AppendToPath(kEscapedLineEnd.substr(0, escaped_), path);
    escaped_ = 0;
    if (byte == kEscapedLineEnd[0]) {
      escaped_ = 1;
      return;
    }
    AppendToPath({&byte, 1}, path);
  }

  void AppendToPath(std::string_view bytes, ModulePath& path) {
    path_length_ += bytes.size();
    path.AppendKeepingEnd(bytes);
  }

  std::uintptr_t address_;
  Field field_ = Field::Start;
  std::uintptr_t start_ = 0;
  std::uintptr_t end_ = 0;
  unsigned major_ = 0;
  unsigned minor_ = 0;
  unsigned long long inode_ = 0;
  std::size_t escaped_ = 0;  // how much of kEscapedLineEnd the path has just shown
  bool matched_ = false;
  bool done_ = false;
  std::size_t path_length_ = 0;
};

// Whether the program's own file is this one, with the facts of it in status. Opened, not
// looked at by path: an emulator that runs the program (qemu-user) gives the program's file
// here, not its own.
bool IsOwnProgramFile(const FileIdentity& file, struct stat& status) {
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool same = ::fstat(fd, &status) == 0 && file.Of(status);
  ::close(fd);
  return same;
}

// Whether the file still has a name. For the program's own file that is asked of the file
// itself, whatever its path; for another, of its path, which must be whole.
bool StillNamed(const FileIdentity& file, ModulePath& path, bool path_cut) {
  struct stat status {};
  if (IsOwnProgramFile(file, status)) return status.st_nlink > 0;
  return !path_cut && ::stat(path.Terminated(), &status) == 0 && file.Of(status);
}

// The kernel marks a mapped file that no longer has its name (deleted, or replaced by a newer
// file, as an upgrade does) with this suffix. A file whose own name ends so keeps it.
void DropDeletedMark(ModulePath& path, const FileIdentity& file, bool path_cut) {
  constexpr std::string_view kDeletedMark = " (deleted)";
  if (!path.View().ends_with(kDeletedMark) || StillNamed(file, path, path_cut)) return;
  path.RemoveSuffix(kDeletedMark.size());
}

// Without a readable address map: the loader's name, or for the main program the name it was
// started by.
void AssignLoaderName(const ModuleSearch& search, ModulePath& path) {
  const bool main_program = search.name == nullptr || search.name[0] == '\0';
  // The auxiliary vector holds the name's address as a number.
  const auto* started_as =
      reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
  const char* name = main_program ? started_as : search.name;
  if (name != nullptr) path.AppendKeepingEnd(name);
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

CodeLocation LocateCode(const void* address) {
  ModuleSearch search{.address = reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(MatchModule, &search);
  CodeLocation location;
  if (!search.found) return location;
  location.offset = search.address - search.image_start;
  MappedFileSearch mapped(search.address);
  if (mapped.Run(location.module_path)) {
    DropDeletedMark(location.module_path, mapped.File(), mapped.PathCut());
  } else {
    location.module_path.Clear();
    AssignLoaderName(search, location.module_path);
  }
  return location;
}

bool IsPathSeparator(char byte) { return byte == '/'; }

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

void EndProcess(int exit_code) { std::exit(exit_code); }

}  // namespace console
