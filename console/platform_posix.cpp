// The platform layer on POSIX systems: the standard streams are descriptors 0, 1 and 2.
#include <link.h>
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

class PosixStreams final : public StreamPlatform {
 public:
  OpenResult OpenStandard(StandardStream stream) override {
    return {.ok = true, .handle = {DescriptorFor(stream)}};
  }

  ReadResult Read(StreamHandle handle, std::span<unsigned char> bytes) override {
    for (;;) {
      const ssize_t got = ::read(DescriptorOf(handle), bytes.data(), bytes.size());
      if (got >= 0) return {.count = static_cast<std::size_t>(got), .error = 0};
      if (errno != EINTR) return {.count = 0, .error = errno};
    }
  }

  std::int32_t Write(StreamHandle handle, std::span<const unsigned char> bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(DescriptorOf(handle), bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(put));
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

void CopyName(std::string_view path, CodeLocation& location) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t length = std::min(name.size(), CodeLocation::kNameCapacity - 1);
  std::memcpy(location.module_name, name.data(), length);
  location.module_name[length] = '\0';
}

// The main program's own path, as the kernel knows it (not as it was invoked).
std::string_view ExecutablePath(std::span<char> buffer) {
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return {};
  return {buffer.data(), static_cast<std::size_t>(length)};
}

struct ModuleSearch {
  std::uintptr_t address = 0;
  bool found = false;
  std::uintptr_t image_start = 0;
  const char* name = nullptr;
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

}  // namespace

StreamPlatform& SystemStreams() { return system_streams; }

CodeLocation LocateCode(const void* address) {
  ModuleSearch search{.address = reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(MatchModule, &search);
  CodeLocation location;
  if (!search.found) return location;
  location.offset = search.address - search.image_start;
  char path[4096];
  // The main program is listed without a name.
  const bool main_program = search.name == nullptr || search.name[0] == '\0';
  CopyName(main_program ? ExecutablePath(path) : std::string_view(search.name), location);
  return location;
}

void EnterConsoleMode() {
  // A write to a pipe whose reader has gone must fail with EPIPE, not end the process unreported.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
}

void ConvertReportText(std::span<char> /*text*/) {}

bool PlatformClaimsUnhandledFailure() { return false; }

void EndProcess(int exit_code) { std::exit(exit_code); }

}  // namespace console
