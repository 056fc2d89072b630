// Where a code address lies on Linux: the module that holds it, as the dynamic loader knows it,
// and the name of that module's file.
//
// The program that the system ran is named by its link, /proc/self/exe, which gives the path's
// own bytes on every file system, and needs no descriptor. The process's address map names the
// file where the link cannot: a program started through the dynamic loader, whose link names
// the loader, a path longer than the link gives, and the libraries. Without /proc, the loader's
// name or the name the program was started by.
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/platform.h"

namespace console {
namespace {

constexpr std::string_view kLostNameMark = " (deleted)";

struct ModuleSearch {
  std::uintptr_t address = 0;
  bool found = false;
  std::uintptr_t image_start = 0;
  const char* name = nullptr;    // as the loader knows it; empty for the main program
  bool asks_for_loader = false;  // the module names the dynamic loader that must start it
};

// dl_iterate_phdr callback: stops at the module one of whose loaded segments holds the address.
int MatchModule(dl_phdr_info* module, std::size_t /*size*/, void* data) {
  auto& search = *static_cast<ModuleSearch*>(data);
  bool holds_address = false;
  bool asks_for_loader = false;
  std::uintptr_t lowest = UINTPTR_MAX;
  for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = module->dlpi_phdr[i];
    asks_for_loader = asks_for_loader || segment.p_type == PT_INTERP;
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
  search.asks_for_loader = asks_for_loader;
  return 1;
}

bool IsMainProgram(const ModuleSearch& module) {
  return module.name == nullptr || module.name[0] == '\0';
}

// Whether the module is the file that the system ran, which its link names: the main program,
// unless the system ran the dynamic loader with the program as its argument. The system tells
// a program where it loaded its loader (AT_BASE), and tells nothing when it ran the loader
// itself.
bool IsTheFileTheSystemRan(const ModuleSearch& module) {
  return IsMainProgram(module) && (!module.asks_for_loader || ::getauxval(AT_BASE) != 0);
}

// A file as the system knows it, whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  static FileIdentity Of(const struct stat& status) {
    return {.device = status.st_dev, .inode = status.st_ino};
  }
  bool IsTheFileOf(const struct stat& status) const {
    return status.st_dev == device && status.st_ino == inode;
  }
};

// The status of the file that the system ran, by the same call as any name's, so that the two
// compare truly on every file system. Through a descriptor where one can be had: an emulator
// that runs the program (qemu-user) answers a stat of the link with its own file, but opens the
// program's.
bool StatusOfTheFileRun(struct stat& status) {
  const int fd = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
  if (fd < 0) return ::stat("/proc/self/exe", &status) == 0;
  const bool known = ::fstat(fd, &status) == 0;
  ::close(fd);
  return known;
}

// The system ends the link of a file that has lost its name with " (deleted)", and a file may
// be named so too: the ending is the file's own when the file of the whole name is the program's.
// Where that name cannot be looked at (a folder on its way is closed to this user), it is the
// file's own unless the file has no name left at all.
bool EndsInTheLostNameMark(const char* link) {
  if (!std::string_view(link).ends_with(kLostNameMark)) return false;
  struct stat program {};
  if (!StatusOfTheFileRun(program)) return true;
  struct stat named {};
  if (::stat(link, &named) == 0) return !FileIdentity::Of(program).IsTheFileOf(named);
  if (errno == ENOENT || errno == ENOTDIR) return true;
  return program.st_nlink == 0;
}

enum class LinkReading { Named, TooLong, Unreadable };

// Names the file the system ran from its link, which is relative to the process's root. A link
// is read whole or not at all, into a buffer no larger than a module path; a longer link is left
// to the address map. The buffer is not on the stack, which the failure path may use no more of
// than the normal run: a report is made once at a time, on the programs' only thread.
[[gnu::noinline]] LinkReading ReadTheLink(ModulePath& path) {
  static char link[kModulePathCapacity + 1];
  const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
  if (length < 0) return errno == ENAMETOOLONG ? LinkReading::TooLong : LinkReading::Unreadable;
  if (static_cast<std::size_t>(length) == sizeof link) return LinkReading::TooLong;  // cut
  link[length] = '\0';
  std::string_view name(link, static_cast<std::size_t>(length));
  if (EndsInTheLostNameMark(link)) name.remove_suffix(kLostNameMark.size());
  path.AppendKeepingEnd(name);
  return LinkReading::Named;
}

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
      if (length_ < sizeof name_text) name_text[length_] = byte;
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
    if (text.ends_with(kLostNameMark)) {
      text.remove_suffix(kLostNameMark.size());
      if (FindReading(text, is_file, path)) return;
    }
    AppendWithLineEnds(text, path);
  }

 private:
  static constexpr std::size_t kLongestName = NAME_MAX;
  static constexpr std::string_view kEscapedLineEnd = "\\012";
  // Past this many \012 in one name, only the two readings of all or none of them are tried.
  static constexpr int kMostEscapesEachWay = 6;

  // The name as the map wrote it; a name longer than any file's is cut, and then not found.
  std::string_view Text() const { return {name_text, std::min(length_, sizeof name_text)}; }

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
    return ::fstatat(directory_, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           file.IsTheFileOf(status);
  }

  // Tries the readings of the text, every \012 a line end first, until found accepts one,
  // which then goes into the path. False when none is accepted, or the directory is lost.
  template <typename Found>
  bool FindReading(std::string_view text, Found found, ModulePath& path) const {
    if (directory_ < 0 || length_ > sizeof name_text) return false;
    const int escapes = CountEscapes(text);
    const unsigned readings = escapes <= kMostEscapesEachWay ? 1U << escapes : 2;
    for (unsigned reading = 0; reading < readings; ++reading) {
      // Bit i set: the i-th \012 stays as it is written. Past the limit, reading 1 is "none".
      const unsigned literal = escapes <= kMostEscapesEachWay || reading == 0 ? reading : ~0U;
      static char name[kLongestName + 1];  // off the stack, as name_text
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

  // A name's text: each byte may show as \012, and the last may carry the mark. Not on the
  // stack, which the failure path may use no more of than the normal run: one lookup runs at a
  // time, on the programs' only thread.
  static inline char name_text[4 * kLongestName + kLostNameMark.size()] = {};
  std::size_t length_ = 0;
  int directory_;
};

// Reads the process's address map ("start-end perms offset dev inode   path" a line) a piece
// at a time and keeps the path of the file mapped at an address, and which file it is. The map
// names the file that is really there: also when the program was started through the dynamic
// loader, and whatever the length of its path.
class MappedFileSearch {
 public:
  // The file's identity is the one given, or else the one the map writes. The map writes the
  // device of the file system's whole, which on btrfs and on an overlay is not the device that
  // a stat of the file gives.
  MappedFileSearch(std::uintptr_t address, const FileIdentity* known)
      : address_(address), known_(known) {}

  // False when the map cannot be read or no file is mapped at the address.
  bool Run(ModulePath& path) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char chunk[256];  // off the stack, as the lookup's name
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
        lookup_.Finish(known_ != nullptr ? *known_ : File(), path);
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
  const FileIdentity* known_;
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
  // The auxiliary vector holds the name's address as a number.
  const auto* started_as =
      reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
  const char* name = IsMainProgram(search) ? started_as : search.name;
  if (name != nullptr) path.AppendKeepingEnd(name);
}

// Names the mapped file from the address map. A frame of its own: the map's reading takes more
// stack than the link's, and the two never run at once.
[[gnu::noinline]] bool ReadTheAddressMap(std::uintptr_t address, const FileIdentity* known,
                                         ModulePath& path) {
  return MappedFileSearch(address, known).Run(path);
}

// Names the module's file: by the link where it is the file the system ran, else by the address
// map, else by the loader's name.
void NameModuleFile(const ModuleSearch& module, ModulePath& path) {
  if (IsTheFileTheSystemRan(module)) {
    switch (ReadTheLink(path)) {
      case LinkReading::Named: return;
      case LinkReading::Unreadable: break;  // no /proc
      case LinkReading::TooLong: {
        struct stat program {};
        if (StatusOfTheFileRun(program)) {
          const FileIdentity identity = FileIdentity::Of(program);
          if (ReadTheAddressMap(module.address, &identity, path)) return;
        }
        break;
      }
    }
  } else if (ReadTheAddressMap(module.address, nullptr, path)) {
    return;
  }
  path.Clear();
  AssignLoaderName(module, path);
}

}  // namespace

CodeLocation LocateCode(const void* address) {
  ModuleSearch search{.address = reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(MatchModule, &search);
  CodeLocation location;
  if (!search.found) return location;
  location.offset = search.address - search.image_start;
  NameModuleFile(search, location.module_path);
  return location;
}

}  // namespace console
