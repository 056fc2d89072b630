// The platform layer on POSIX systems: the standard streams are descriptors 0, 1 and 2.
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/stat.h>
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

// A descriptor that another program left non-blocking is waited for, as a blocking one would
// be: a read or write that would wait is no failure. Returns 0, or the error of the wait.
int AwaitDescriptor(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

class PosixStreams final : public StreamPlatform {
 public:
  OpenResult OpenStandard(StandardStream stream) override {
    return {.ok = true, .handle = {DescriptorFor(stream)}};
  }

  ReadResult Read(StreamHandle handle, std::span<unsigned char> bytes) override {
    const int fd = DescriptorOf(handle);
    for (;;) {
      const ssize_t got = ::read(fd, bytes.data(), bytes.size());
      if (got >= 0) return {.count = static_cast<std::size_t>(got), .error = 0};
      if (errno == EINTR) continue;
      if (!WouldBlock(errno)) return {.count = 0, .error = errno};
      if (const int error = AwaitDescriptor(fd, POLLIN); error != 0) {
        return {.count = 0, .error = error};
      }
    }
  }

  std::int32_t Write(StreamHandle handle, std::span<const unsigned char> bytes) override {
    const int fd = DescriptorOf(handle);
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put >= 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(put));
      } else if (errno == EINTR) {
        continue;
      } else if (!WouldBlock(errno)) {
        return errno;
      } else if (const int error = AwaitDescriptor(fd, POLLOUT); error != 0) {
        return error;
      }
    }
    return 0;
  }

  StreamKind KindOf(StreamHandle handle) override {
    struct stat status {};
    if (::fstat(DescriptorOf(handle), &status) != 0) return StreamKind::Unknown;
    return S_ISCHR(status.st_mode) ? StreamKind::CharacterDevice : StreamKind::FileOrPipe;
  }

  // The descriptor is left open: closing a standard descriptor would only free its number.
  void Release(StreamHandle /*handle*/) override {}

 private:
  static std::intptr_t DescriptorFor(StandardStream stream) {
    switch (stream) {
      case StandardStream::Input: return STDIN_FILENO;
      case StandardStream::Output: return STDOUT_FILENO;
      case StandardStream::Error: return STDERR_FILENO;
    }
    return -1;
  }
};

constinit PosixStreams system_streams;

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

// Reads the process's address map ("start-end perms offset dev inode   path" a line) a piece
// at a time and keeps the path of the file mapped at an address. The map names the file that
// is really there: also when the program was started through the dynamic loader, and whatever
// the length of its path.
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

 private:
  enum class Field { Start, End, Skipped, Padding, Path };

  static int HexDigit(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
  }

  void Take(char byte, ModulePath& path) {
    if (byte == '\n') {
      done_ = matched_;
      field_ = Field::Start;
      start_ = end_ = 0;
      skipped_ = 0;
      return;
    }
    switch (field_) {
      case Field::Start:
        if (byte == '-')
          field_ = Field::End;
        else
          start_ = start_ * 16 + static_cast<std::uintptr_t>(std::max(HexDigit(byte), 0));
        break;
      case Field::End:
        if (byte != ' ') {
          end_ = end_ * 16 + static_cast<std::uintptr_t>(std::max(HexDigit(byte), 0));
          break;
        }
        matched_ = address_ >= start_ && address_ < end_;
        field_ = Field::Skipped;
        break;
      case Field::Skipped:  // perms, offset, dev and inode, one blank after each
        if (byte == ' ' && ++skipped_ == 4) field_ = Field::Padding;
        break;
      case Field::Padding:
        if (byte == ' ') break;
        field_ = Field::Path;
        [[fallthrough]];
      case Field::Path:
        if (!matched_) break;
        ++path_length_;
        path.AppendKeepingEnd({&byte, 1});
        break;
    }
  }

  std::uintptr_t address_;
  Field field_ = Field::Start;
  std::uintptr_t start_ = 0;
  std::uintptr_t end_ = 0;
  int skipped_ = 0;
  bool matched_ = false;
  bool done_ = false;
  std::size_t path_length_ = 0;
};

// The kernel marks a mapped file that no longer has its name (deleted, or replaced by a newer
// file, as an upgrade does) with this suffix. A path that names a file as it stands is kept.
void DropDeletedMark(ModulePath& path, bool path_cut) {
  constexpr std::string_view kDeletedMark = " (deleted)";
  if (!path.View().ends_with(kDeletedMark)) return;
  if (!path_cut) {
    struct stat status {};
    if (::stat(path.Terminated(), &status) == 0) return;
  }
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

StreamPlatform& SystemStreams() { return system_streams; }

CodeLocation LocateCode(const void* address) {
  ModuleSearch search{.address = reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(MatchModule, &search);
  CodeLocation location;
  if (!search.found) return location;
  location.offset = search.address - search.image_start;
  MappedFileSearch mapped(search.address);
  if (mapped.Run(location.module_path)) {
    DropDeletedMark(location.module_path, mapped.PathCut());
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
