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
#include <climits>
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

// Looks up the path that the address map gives for a mapped file, one name at a time as its
// bytes arrive, from the root directory on, so that a path of any length is found without
// being held whole. The map's text is ambiguous: it writes a line end in a name as the four
// characters \012 but leaves a backslash as it is, and it adds " (deleted)" to the path of a
// file that has lost that name. So each name is read the way that names what is there: a
// directory that opens, and at the end the mapped file itself, by its device and inode. A name
// that cannot be found so (the file was deleted, or a directory cannot be opened) is read with
// every \012 a line end and without the mark.
class MappedPathLookup {
 public:
  // The root through /proc, not as "/": an emulator that runs the program (qemu-user) may give
  // its guest's system root for "/", and the map's paths are this system's.
  MappedPathLookup() : directory_(::open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~MappedPathLookup() { CloseDirectory(); }
  MappedPathLookup(const MappedPathLookup&) = delete;
  MappedPathLookup& operator=(const MappedPathLookup&) = delete;

  // One byte of the map's text of the path.
  void Take(char byte, ModulePath& path) {
    if (byte != '/') {
      if (length_ < sizeof name_) name_[length_] = byte;
      ++length_;
      return;
    }
    if (length_ > 0) EnterDirectory(path);
    path.AppendKeepingEnd("/");
    length_ = 0;
  }

  // The path's last name, which is the mapped file's. The mark is part of the name only when
  // the whole name is the file's.
  void Finish(const FileIdentity& file, ModulePath& path) {
    const auto is_file = [&](const char* name) { return IsFile(name, file); };
    std::string_view text = Text();
    if (FindReading(text, is_file, path)) return;
    if (text.ends_with(kDeletedMark)) {
      text.remove_suffix(kDeletedMark.size());
      if (FindReading(text, is_file, path)) return;
    }
    AppendWithLineEnds(text, path);
  }

 private:
  static constexpr std::size_t kLongestName = NAME_MAX;
  static constexpr std::string_view kEscapedLineEnd = "\\012";
  static constexpr std::string_view kDeletedMark = " (deleted)";
  // Past this many \012 in one name, only the two readings of all or none of them are tried.
  static constexpr int kMostEscapesEachWay = 6;

  // The name as the map wrote it; a name longer than any file's is cut, and then not found.
  std::string_view Text() const { return {name_, std::min(length_, sizeof name_)}; }

  void EnterDirectory(ModulePath& path) {
    const std::string_view text = Text();
    const auto opens = [&](const char* name) {
      const int next = ::openat(directory_, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return false;
      CloseDirectory();
      directory_ = next;
      return true;
    };
    if (FindReading(text, opens, path)) return;
    CloseDirectory();  // lost: the names below cannot be looked up
    AppendWithLineEnds(text, path);
  }

  bool IsFile(const char* name, const FileIdentity& file) const {
    struct stat status {};
    return ::fstatat(directory_, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && file.Of(status);
  }

  // Tries the readings of the text, every \012 a line end first, until found accepts one,
  // which then goes into the path. False when none is accepted, or the directory is lost.
  template <typename Found>
  bool FindReading(std::string_view text, Found found, ModulePath& path) const {
    if (directory_ < 0 || length_ > sizeof name_) return false;
    const int escapes = CountEscapes(text);
    const unsigned readings = escapes <= kMostEscapesEachWay ? 1U << escapes : 2;
    for (unsigned reading = 0; reading < readings; ++reading) {
      // Bit i set: the i-th \012 stays as it is written. Past the limit, reading 1 is "none".
      const unsigned literal = escapes <= kMostEscapesEachWay || reading == 0 ? reading : ~0U;
      char name[kLongestName + 1];
      if (Decode(text, literal, name) && found(name)) {
        path.AppendKeepingEnd(name);
        return true;
      }
    }
    return false;
  }

  static int CountEscapes(std::string_view text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size();) {
      const bool escaped = EscapeAt(text, at);
      count += escaped ? 1 : 0;
      at += escaped ? kEscapedLineEnd.size() : 1;
    }
    return count;
  }

  // Whether the text has the escape at the byte at.
  static bool EscapeAt(std::string_view text, std::size_t at) {
    return text.size() - at >= kEscapedLineEnd.size() &&
           std::memcmp(text.data() + at, kEscapedLineEnd.data(), kEscapedLineEnd.size()) == 0;
  }

  // The text with the \012 whose bits are clear in literal as line ends, NUL-terminated; false
  // when it is longer than any file's name.
  static bool Decode(std::string_view text, unsigned literal, char (&name)[kLongestName + 1]) {
    std::size_t length = 0;
    int escape = 0;
    for (std::size_t at = 0; at < text.size();) {
      const bool escaped = EscapeAt(text, at);
      const bool line_end = escaped && (escape >= 32 || (literal >> escape & 1U) == 0);
      const std::size_t taken = escaped ? kEscapedLineEnd.size() : 1;
      const std::size_t written = line_end ? 1 : taken;
      if (length + written > kLongestName) return false;
      std::memcpy(name + length, line_end ? "\n" : text.data() + at, written);
      length += written;
      escape += escaped ? 1 : 0;
      at += taken;
    }
    name[length] = '\0';
    return true;
  }

  static void AppendWithLineEnds(std::string_view text, ModulePath& path) {
    for (std::size_t at = 0; at < text.size();) {
      const bool escaped = EscapeAt(text, at);
      path.AppendKeepingEnd(escaped ? std::string_view("\n")
                                    : std::string_view(text.data() + at, 1));
      at += escaped ? kEscapedLineEnd.size() : 1;
    }
  }

  void CloseDirectory() {
    if (directory_ >= 0) ::close(directory_);
    directory_ = -1;
  }

  // A name's text: each byte may show as \012, and the last may carry the mark.
  char name_[4 * kLongestName + kDeletedMark.size()] = {};
  std::size_t length_ = 0;
  int directory_;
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

  FileIdentity File() const {
    return {.device = ::makedev(major_, minor_), .inode = static_cast<ino_t>(inode_)};
  }

 private:
  enum class Field { Start, End, Permissions, Offset, Major, Minor, Inode, Padding, Path };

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
        lookup_.Finish(File(), path);
        done_ = true;
        return;
      }
      field_ = Field::Start;
      start_ = end_ = 0;
      major_ = minor_ = 0;
      inode_ = 0;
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
        if (matched_) lookup_.Take(byte, path);
        break;
    }
  }

  std::uintptr_t address_;
  Field field_ = Field::Start;
  std::uintptr_t start_ = 0;
  std::uintptr_t end_ = 0;
  unsigned major_ = 0;
  unsigned minor_ = 0;
  unsigned long long inode_ = 0;
  bool matched_ = false;
  bool done_ = false;
  MappedPathLookup lookup_;
};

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
  if (!mapped.Run(location.module_path)) {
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
