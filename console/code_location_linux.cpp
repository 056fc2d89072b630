// Where a code address lies on Linux: the module that holds it, as the dynamic loader knows it,
// and the name of that module's file.
//
// Every mapped file has a link of its own, /proc/self/map_files/START-END after its line of the
// process's address map, which gives the path's own bytes on every file system: for the program
// however it was started, and for every library. A link is taken only where the map's text of
// the path agrees with it: an emulator that runs the program (qemu-user) writes its guest's map,
// whose ranges need not be this process's. There the path the program was started by is tried
// the same way, and where neither agrees (a path longer than a link gives, no map_files), the
// map's text is looked up a folder at a time. Without /proc, the loader's name or the name the
// program was started by.
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/address_map.h"
#include "console/platform.h"

namespace console {
namespace {

constexpr std::string_view kLostNameMark = " (deleted)";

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

// Reads the address map's line of the address: its fields into line, and the bytes of its path,
// as the map writes them, to the reader once the fields are read. False when the map cannot be
// read or no line holds the address. Every buffer of the failure path is off the stack, which it
// may use no more of than the normal run: a report is made once, on the programs' only thread.
template <typename PathReader>
bool ReadLineOf(std::uintptr_t address, AddressMapLine& line, PathReader& reader) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  AddressMapParser parser;
  bool matched = false;
  bool done = false;
  const auto take = [&](AddressMapParser::Step step, char byte) {
    if (step == AddressMapParser::Step::HeadRead && parser.Line().Holds(address)) {
      matched = true;
      line = parser.Line();
      reader.Begin(line);
    } else if (step == AddressMapParser::Step::PathByte && matched) {
      reader.Take(byte);
    } else if (step == AddressMapParser::Step::LineEnd) {
      done = matched;
    }
  };
  static char chunk[1024];
  ssize_t got = 0;
  while (!done && ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))) {
    for (ssize_t i = 0; i < got && !done; ++i) take(parser.Take(chunk[i]), chunk[i]);
  }
  if (!done && got == 0) take(parser.End(), '\n');
  ::close(fd);
  return done;
}

struct IgnoredPath {
  void Begin(const AddressMapLine& /*line*/) {}
  void Take(char /*byte*/) {}
};

enum class Sameness { Same, Other, Unknown };

// Whether the file of the name is the mapped one. The map writes a file's device as its file
// system's whole, which on btrfs and on an overlay is not the one a stat of its name gives: the
// named file is mapped too, and the map's own line of it compared. A name of anything but a
// regular file is another's, and is not opened, which a device may take as an order; a name
// too long for the system is no file's, as is one that is missing; one that cannot be looked
// at (a folder on its way is closed to this user) is unknown.
[[gnu::noinline]] Sameness CompareWithMapped(int directory, const char* name,
                                             const AddressMapLine& mapped) {
  struct stat status {};
  if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    const bool none = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    return none ? Sameness::Other : Sameness::Unknown;
  }
  if (!S_ISREG(status.st_mode)) return Sameness::Other;
  const int fd =
      ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Sameness::Unknown;
  void* const view = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return Sameness::Unknown;
  AddressMapLine seen;
  IgnoredPath path;
  const bool read = ReadLineOf(reinterpret_cast<std::uintptr_t>(view), seen, path);
  ::munmap(view, 1);
  if (!read) return Sameness::Unknown;
  return seen.SameFileAs(mapped) ? Sameness::Same : Sameness::Other;
}

// The system ends the path of a file that has lost its name with " (deleted)", and a file may be
// named so too: the ending is the file's own unless the whole name is another file's or none.
std::string_view WithoutALostNameMark(std::string_view path, const AddressMapLine& file) {
  if (path.ends_with(kLostNameMark) &&
      CompareWithMapped(AT_FDCWD, path.data(), file) == Sameness::Other) {
    path.remove_suffix(kLostNameMark.size());
  }
  return path;
}

// The path the program was started by, which the system keeps for it and the dynamic loader
// sets to the program's when it starts one; null where there is none.
const char* StartedAs() {
  // The auxiliary vector holds the name's address as a number.
  return reinterpret_cast<const char*>(  // NOLINT(performance-no-int-to-ptr)
      ::getauxval(AT_EXECFN));
}

// The names the system gives for a mapped file.
enum class NameSource { MappedFileLink, StartedAs };

// "/proc/self/map_files/START-END", the mapping's own link, the addresses in hexadecimal without
// leading zeros as the system names it.
const char* MappedFileLink(const AddressMapLine& line) {
  static char name[64];
  constexpr std::string_view kFolder = "/proc/self/map_files/";
  char* const end = name + sizeof name - 1;  // the last byte stays for the terminator
  char* at = std::copy(kFolder.begin(), kFolder.end(), name);
  at = std::to_chars(at, end, line.start, 16).ptr;
  *at++ = '-';
  at = std::to_chars(at, end, line.end, 16).ptr;
  *at = '\0';
  return name;
}

// A name that the system gives for the mapped file, had once its line's fields are read, and
// whether the map's text of the path is that name as the map writes it. The map may add the
// mark of a lost name that the name lacks: the path of the start knows nothing of a deletion.
class GivenName {
 public:
  explicit GivenName(NameSource source) : source_(source) {}

  void Begin(const AddressMapLine& line) {
    const std::size_t length = Read(line);
    if (length == 0 || length + kLostNameMark.size() >= sizeof text) return;
    *std::copy(kLostNameMark.begin(), kLostNameMark.end(), text + length) = '\0';
    name_ = {text, length};
    match_ = MapTextMatch(name_);
  }
  void Take(char byte) {
    marked_ = marked_ || match_.Whole();
    if (marked_) {
      mark_.Take(byte);
    } else {
      match_.Take(byte);
    }
  }

  bool Agrees() const { return !name_.empty() && match_.Whole() && (!marked_ || mark_.Whole()); }
  // The name, with the map's mark where it added one; NUL-terminated.
  std::string_view Path() {
    if (marked_) return {text, name_.size() + kLostNameMark.size()};
    text[name_.size()] = '\0';
    return name_;
  }

 private:
  // Puts the name in the buffer: its length, or 0 where the system gives none, cuts it, or
  // answers more than the buffer holds, which no true answer is.
  std::size_t Read(const AddressMapLine& line) const {
    if (source_ == NameSource::StartedAs) return ReadStartedAs();
    const ssize_t length = ::readlink(MappedFileLink(line), text, sizeof text);
    return length < 0 || static_cast<std::size_t>(length) >= sizeof text
               ? 0
               : static_cast<std::size_t>(length);
  }

  // The path the program was started by, or where that was a symbolic link, the path it names.
  static std::size_t ReadStartedAs() {
    if (StartedAs() == nullptr) return 0;
    const std::string_view path(StartedAs());
    if (path.size() >= sizeof text) return 0;
    std::copy(path.begin(), path.end(), text);
    const std::size_t folder = path.rfind('/') + 1;  // 0 where the path names none
    const ssize_t length = ::readlink(StartedAs(), text + folder, sizeof text - folder);
    if (length <= 0) return path.size();  // not a symbolic link
    const auto target = static_cast<std::size_t>(length);
    if (folder + target >= sizeof text) return 0;
    if (text[folder] != '/') return folder + target;  // relative to the link's folder
    std::memmove(text, text + folder, target);
    return target;
  }

  static inline char text[PATH_MAX + 1] = {};
  NameSource source_;
  std::string_view name_;
  MapTextMatch match_{{}};
  MapTextMatch mark_{kLostNameMark};
  bool marked_ = false;  // the name has matched whole, and the map's text goes on
};

// Looks up the path that the map writes for the mapped file, a name at a time as its bytes
// arrive, from the root directory on, so that a path of any length is found without being held
// whole. Each name is the directory's entry that the map writes so: a directory that opens, and
// at the end the mapped file itself. A name that cannot be found so (the file was deleted, a
// directory cannot be read) is given with every \012 a line end, and without the mark.
class MappedPathLookup {
 public:
  // The root through /proc, not as "/": an emulator that runs the program (qemu-user) may give
  // its guest's system root for "/", and the map's paths are this system's.
  explicit MappedPathLookup(ModulePath& path)
      : path_(path), directory_(::open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~MappedPathLookup() { CloseDirectory(); }
  MappedPathLookup(const MappedPathLookup&) = delete;
  MappedPathLookup& operator=(const MappedPathLookup&) = delete;

  void Begin(const AddressMapLine& /*line*/) {}
  void Take(char byte) {
    if (byte != '/') {
      if (length_ < sizeof name_text) name_text[length_] = byte;
      ++length_;
      return;
    }
    if (length_ > 0) EnterDirectory();
    path_.AppendKeepingEnd("/");
    length_ = 0;
  }

  // The path's last name, the mapped file's. The mark is part of it unless the whole name is
  // another file's or none. A walk that lost its way above cannot tell, and keeps it.
  void Finish(const AddressMapLine& file) {
    bool unknown = directory_ < 0;
    const auto is_file = [&](const char* name) {
      const Sameness sameness = CompareWithMapped(directory_, name, file);
      unknown = unknown || sameness == Sameness::Unknown;
      return sameness == Sameness::Same;
    };
    std::string_view text = Text();
    if (Find(text, is_file)) return;
    if (text.ends_with(kLostNameMark) && !unknown) {
      text.remove_suffix(kLostNameMark.size());
      if (Find(text, is_file)) return;
    }
    AppendWithLineEnds(text);
  }

 private:
  static constexpr std::size_t kLongestName = NAME_MAX;

  // The name as the map wrote it; a name longer than any file's is cut, and then not found.
  std::string_view Text() const { return {name_text, std::min(length_, sizeof name_text)}; }

  void EnterDirectory() {
    const auto opens = [&](const char* name) {
      const int next = ::openat(directory_, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return false;
      CloseDirectory();
      directory_ = next;
      return true;
    };
    if (Find(Text(), opens)) return;
    CloseDirectory();  // lost: the names below cannot be looked up
    AppendWithLineEnds(Text());
  }

  // Puts in the path the name of the directory's entry that the map writes as the text and that
  // found takes. A text without \012 has one reading; another is looked for among the entries.
  template <typename Found>
  bool Find(std::string_view text, Found found) {
    if (directory_ < 0 || length_ > sizeof name_text) return false;
    if (text.find(kEscapedLineEnd) == std::string_view::npos) {
      static char name[kLongestName + 1];
      if (text.size() > kLongestName) return false;
      *std::copy(text.begin(), text.end(), name) = '\0';
      if (!found(name)) return false;
      path_.AppendKeepingEnd(text);
      return true;
    }
    const int listing = ::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    static char entries[2048];
    bool taken = false;
    ssize_t got = 0;
    while (!taken && (got = ::getdents64(listing, entries, sizeof entries)) > 0) {
      for (ssize_t at = 0; at < got && !taken;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        taken = MapWrites(entry->d_name, text) && found(entry->d_name);
        if (taken) path_.AppendKeepingEnd(entry->d_name);
        at += entry->d_reclen;
      }
    }
    ::close(listing);
    return taken;
  }

  void AppendWithLineEnds(std::string_view text) {
    while (!text.empty()) {
      const bool escaped = text.starts_with(kEscapedLineEnd);
      path_.AppendKeepingEnd(escaped ? "\n" : text.substr(0, 1));
      text.remove_prefix(escaped ? kEscapedLineEnd.size() : 1);
    }
  }

  void CloseDirectory() {
    if (directory_ >= 0) ::close(directory_);
    directory_ = -1;
  }

  // A name's text: each byte may show as \012, and the last may carry the mark.
  static inline char name_text[4 * kLongestName + kLostNameMark.size()] = {};
  ModulePath& path_;
  std::size_t length_ = 0;
  int directory_;
};

// Names the mapped file by a name the system gives that the map's text agrees with. A frame of
// its own, as the lookup's: the two never run at once.
[[gnu::noinline]] bool NameBy(NameSource source, std::uintptr_t address, ModulePath& path) {
  AddressMapLine line;
  GivenName given(source);
  if (!ReadLineOf(address, line, given) || !given.Agrees()) return false;
  path.AppendKeepingEnd(WithoutALostNameMark(given.Path(), line));
  return true;
}

[[gnu::noinline]] bool NameByLookup(std::uintptr_t address, ModulePath& path) {
  AddressMapLine line;
  MappedPathLookup lookup(path);
  if (!ReadLineOf(address, line, lookup)) return false;
  lookup.Finish(line);
  return !path.View().empty();
}

// Without a readable address map: the loader's name, or for the main program the name it was
// started by.
void AssignLoaderName(const ModuleSearch& search, ModulePath& path) {
  const bool main_program = search.name == nullptr || search.name[0] == '\0';
  const char* name = main_program ? StartedAs() : search.name;
  if (name != nullptr) path.AppendKeepingEnd(name);
}

void NameModuleFile(const ModuleSearch& module, ModulePath& path) {
  if (NameBy(NameSource::MappedFileLink, module.address, path) ||
      NameBy(NameSource::StartedAs, module.address, path) || NameByLookup(module.address, path)) {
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
