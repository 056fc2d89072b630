// Where a code address lies on Linux: the module that holds it, as the dynamic loader knows it,
// and the name of that module's file.
//
// Every mapped file has a link of its own, /proc/self/map_files/START-END after its line of the
// process's address map, which gives its path's own bytes on every file system. A link is taken
// only where the map's text of the path agrees with it: an emulator that runs the program
// (qemu-user) writes its guest's map, whose ranges need not be this process's. There the path
// the program was started by is tried the same way, and where neither agrees (a path longer
// than a link gives, no map_files), the map's text is followed a folder at a time. Without
// /proc, the loader's name or the name the program was started by.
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
#include <initializer_list>
#include <string_view>
#include <utility>

#include "console/address_map.h"
#include "console/platform.h"

namespace console {
namespace {

constexpr std::string_view kLostNameMark = " (deleted)";

// Every buffer of the lookup, off the stack, which the failure path may use no more of than the
// normal run: a report is made once, on the programs' only thread.
struct LookupBuffers {
  char map_chunk[1024];
  char link[64];                                                       // a link of this process
  char given[PATH_MAX + 1];                                            // a path, and the mark
  char name_text[(4 * std::size_t{NAME_MAX}) + kLostNameMark.size()];  // as the map writes it
  char name[NAME_MAX + 1];                                             // to look up
  alignas(dirent64) char entries[2048];                                // a folder's listing
};
constinit LookupBuffers lookup_buffers{};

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
// read or no line holds the address.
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
  char* const chunk = lookup_buffers.map_chunk;
  ssize_t got = 0;
  while (!done && ((got = ::read(fd, chunk, sizeof lookup_buffers.map_chunk)) > 0 ||
                   (got < 0 && errno == EINTR))) {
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

// A link the system keeps for this process: the folder, then the numbers in the base joined by
// a dash, without leading zeros, as the system names them.
const char* OwnLink(std::string_view folder, int base,
                    std::initializer_list<std::uintptr_t> numbers) {
  char* const name = lookup_buffers.link;
  char* const end = name + sizeof lookup_buffers.link - 1;  // the last byte for the terminator
  char* at = std::copy(folder.begin(), folder.end(), name);
  for (const std::uintptr_t number : numbers) {
    if (at != name + folder.size()) *at++ = '-';
    at = std::to_chars(at, end, number, base).ptr;
  }
  *at = '\0';
  return name;
}

enum class Sameness { Same, Other, Unknown };

// Whether the regular file open at the descriptor, as a path, is the mapped one. It is opened
// to be read through the descriptor's own link, which is that file whatever is at its name by
// now, and mapped for a moment: the map writes a file's device as its file system's whole,
// which on btrfs and on an overlay is not the one a stat gives, and its line is compared.
Sameness CompareMapping(int file, const AddressMapLine& mapped) {
  const auto number = static_cast<std::uintptr_t>(file);
  const int readable = ::open(OwnLink("/proc/self/fd/", 10, {number}), O_RDONLY | O_CLOEXEC);
  if (readable < 0) return Sameness::Unknown;
  void* const view = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, readable, 0);
  ::close(readable);
  if (view == MAP_FAILED) return Sameness::Unknown;
  AddressMapLine line;
  IgnoredPath path;
  const bool read = ReadLineOf(reinterpret_cast<std::uintptr_t>(view), line, path);
  ::munmap(view, 1);
  if (!read) return Sameness::Unknown;
  return line.SameFileAs(mapped) ? Sameness::Same : Sameness::Other;
}

// Whether the folder's entry of the name is the mapped file. The entry is opened as itself, a
// link never followed, and looked at through that descriptor: only a regular file is read,
// never a device, which may take an open as an order, nor a FIFO. A name that is missing or too
// long for the system is no file's; one that cannot be looked at (a folder on its way closed to
// this user) or read cannot tell.
[[gnu::noinline]] Sameness CompareWithMapped(int folder, const char* name,
                                             const AddressMapLine& mapped) {
  const int file = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) {
    const bool none = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    return none ? Sameness::Other : Sameness::Unknown;
  }
  struct stat status {};
  Sameness sameness = Sameness::Unknown;
  if (::fstat(file, &status) == 0) {
    sameness = S_ISREG(status.st_mode) ? CompareMapping(file, mapped) : Sameness::Other;
  }
  ::close(file);
  return sameness;
}

// What a text's readings are: the mapped file's name, only other files or none, or unknown.
struct Finding {
  Sameness sameness = Sameness::Other;
  std::string_view name;  // the mapped file's, where it was found
};

std::string_view WithoutTheMark(std::string_view text) {
  text.remove_suffix(kLostNameMark.size());
  return text;
}

// Names the mapped file from a text of it that agrees with the map's. The system ends the text
// of a file that has lost its name with " (deleted)", and a file may be named so too: the ending
// is the mark where the name without it is the mapped file's, or the name with it is another
// file's or none, and stays where neither can be told. Every road decides so, looking up its
// names and guessing at a reading in its own way; a text of one reading and no such ending is
// the file's as it is.
template <typename Names>
void NameFromText(Names& names, std::string_view text, const AddressMapLine& file,
                  ModuleName& name) {
  if (Names::OneReading(text) && !text.ends_with(kLostNameMark)) return names.Guess(text, name);
  const Finding whole = names.Look(text, file);
  if (whole.sameness == Sameness::Same) return name.Append(whole.name);
  if (text.ends_with(kLostNameMark)) {
    const Finding bare = names.Look(WithoutTheMark(text), file);
    if (bare.sameness == Sameness::Same) return name.Append(bare.name);
    if (whole.sameness == Sameness::Other) return names.Guess(WithoutTheMark(text), name);
  }
  names.Guess(text, name);
}

std::string_view LastPart(std::string_view path) {
  path.remove_prefix(path.rfind('/') + 1);  // npos + 1 is 0: a path of one part
  return path;
}

// The path the program was started by, which the system keeps for it and the dynamic loader
// sets to the program's when it starts one; null where there is none.
const char* StartedAs() {
  // The auxiliary vector holds the name's address as a number.
  return reinterpret_cast<const char*>(  // NOLINT(performance-no-int-to-ptr)
      ::getauxval(AT_EXECFN));
}

// Puts in the given buffer the path the program was started by, or where that was a symbolic
// link, the path it names: its length, or 0 where there is none or it does not fit.
std::size_t ReadStartedAs() {
  char* const text = lookup_buffers.given;
  constexpr std::size_t kRoom = sizeof lookup_buffers.given;
  if (StartedAs() == nullptr) return 0;
  const std::string_view path(StartedAs());
  if (path.size() >= kRoom) return 0;
  std::copy(path.begin(), path.end(), text);
  const std::size_t folder = path.rfind('/') + 1;  // 0 where the path names none
  const ssize_t length = ::readlink(StartedAs(), text + folder, kRoom - folder);
  if (length <= 0) return path.size();  // not a symbolic link
  const auto target = static_cast<std::size_t>(length);
  if (folder + target >= kRoom) return 0;
  if (text[folder] != '/') return folder + target;  // relative to the link's folder
  std::copy(text + folder, text + folder + target, text);
  return target;
}

enum class NameSource { MappedFileLink, StartedAs };

// A path that the system gives for the mapped file, had once its line's fields are read, and
// whether the map's text is that path as the map writes it. The map may add the mark of a lost
// name that the path lacks: the path of the start knows nothing of a deletion.
class GivenName {
 public:
  explicit GivenName(NameSource source) : source_(source) {}

  void Begin(const AddressMapLine& line) {
    const std::size_t length = Read(line);
    if (length == 0 || length + kLostNameMark.size() >= sizeof lookup_buffers.given) return;
    *std::copy(kLostNameMark.begin(), kLostNameMark.end(), text_ + length) = '\0';
    path_ = {text_, length};
    match_ = MapTextMatch(path_);
  }
  void Take(char byte) {
    marked_ = marked_ || match_.Whole();
    marked_ ? mark_.Take(byte) : match_.Take(byte);
  }

  bool Agrees() const { return !path_.empty() && match_.Whole() && (!marked_ || mark_.Whole()); }
  // The path, with the map's mark where it added one.
  std::string_view Text() const {
    return {text_, path_.size() + (marked_ ? kLostNameMark.size() : 0)};
  }

  // The path's bytes are its file's own: one reading, looked up as it is.
  static bool OneReading(std::string_view /*path*/) { return true; }
  Finding Look(std::string_view path, const AddressMapLine& file) const {
    const char after = std::exchange(text_[path.size()], '\0');
    const Sameness sameness = CompareWithMapped(AT_FDCWD, text_, file);
    text_[path.size()] = after;
    return {sameness, LastPart(path)};
  }
  static void Guess(std::string_view path, ModuleName& name) { name.Append(LastPart(path)); }

 private:
  // Puts the path in the buffer: its length, or 0 where the system gives none, or answers more
  // than the buffer holds, which no true answer is.
  std::size_t Read(const AddressMapLine& line) const {
    if (source_ == NameSource::StartedAs) return ReadStartedAs();
    const char* const link = OwnLink("/proc/self/map_files/", 16, {line.start, line.end});
    const ssize_t length = ::readlink(link, text_, sizeof lookup_buffers.given);
    const auto size = static_cast<std::size_t>(length);
    return length < 0 || size >= sizeof lookup_buffers.given ? 0 : size;
  }

  char* text_ = lookup_buffers.given;
  NameSource source_;
  std::string_view path_;
  MapTextMatch match_{{}};
  MapTextMatch mark_{kLostNameMark};
  bool marked_ = false;  // the path has matched whole, and the map's text goes on
};

// Follows the map's text of a path a folder at a time as its bytes arrive, from the root on, so
// that a path of any length is followed without being held whole: into every folder the text of
// a name can be read as, since a \012 may stand for a line end or be the name's own. Where a
// reading cannot be followed (a folder closed to this user, no descriptor left, a folder that
// cannot be listed), the walk has lost its way, and what it does not find it cannot tell.
class FolderWalk {
 public:
  // The root through /proc, not as "/": an emulator that runs the program (qemu-user) may give
  // its guest's system root for "/", and the map's paths are this system's.
  FolderWalk() : folders_{::open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC)} {}
  ~FolderWalk() { CloseFolders(); }
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  void Begin(const AddressMapLine& /*line*/) {}
  void Take(char byte) {
    if (byte == '/') {
      if (length_ > 0) EnterFolders();
      length_ = 0;
    } else if (length_++ < sizeof lookup_buffers.name_text) {
      lookup_buffers.name_text[length_ - 1] = byte;
    }
  }

  bool Agrees() const { return length_ > 0; }
  // The map's text of the path's last part; one longer than any name's is cut.
  std::string_view Text() const {
    return {lookup_buffers.name_text, std::min(length_, sizeof lookup_buffers.name_text)};
  }

  static bool OneReading(std::string_view text) {
    return text.find(kEscapedLineEnd) == std::string_view::npos;
  }
  Finding Look(std::string_view text, const AddressMapLine& file) {
    Finding finding;
    ForEachReading(text, [&](int folder, const char* name) {
      const Sameness sameness = CompareWithMapped(folder, name, file);
      if (sameness != Sameness::Other) finding = {sameness, name};
      return sameness == Sameness::Same;
    });
    if (lost_ && finding.sameness == Sameness::Other) finding.sameness = Sameness::Unknown;
    return finding;
  }

  // A reading of a text where none was found: the name the program was started by where the
  // map writes it so, else every \012 a line end; a mark after it is read as itself.
  static void Guess(std::string_view text, ModuleName& name) {
    if (OneReading(text)) return name.Append(text);
    const std::string_view started = LastPart({lookup_buffers.given, ReadStartedAs()});
    if (MapWrites(started, text)) return name.Append(started);
    const bool marked = text.ends_with(kLostNameMark);
    if (marked) text = WithoutTheMark(text);
    if (MapWrites(started, text)) {
      name.Append(started);
    } else {
      for (std::string_view rest = text; !rest.empty();) {
        const bool escaped = rest.starts_with(kEscapedLineEnd);
        name.Append(escaped ? "\n" : std::string_view(rest.data(), 1));
        rest.remove_prefix(escaped ? kEscapedLineEnd.size() : 1);
      }
    }
    if (marked) name.Append(kLostNameMark);
  }

 private:
  static constexpr int kMostFolders = 4;

  void EnterFolders() {
    int entered[kMostFolders];
    int count = 0;
    ForEachReading(Text(), [&](int folder, const char* name) {
      const int next = ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        lost_ = lost_ || (errno != ENOENT && errno != ENOTDIR);
      } else if (count < kMostFolders) {
        entered[count++] = next;
      } else {
        lost_ = true;  // more readings than are followed
        ::close(next);
      }
      return false;
    });
    CloseFolders();
    std::copy(entered, entered + count, folders_);
    count_ = count;
  }

  // Calls visit with each folder the walk is in and each name there that the map writes as the
  // text, until it returns true. A text without \012 has one reading; another's are looked for
  // among the folder's entries.
  template <typename Visit>
  void ForEachReading(std::string_view text, Visit visit) {
    const bool one_reading = OneReading(text);
    if (one_reading && text.size() > NAME_MAX) return;
    if (one_reading) *std::copy(text.begin(), text.end(), lookup_buffers.name) = '\0';
    for (int i = 0; i < count_; ++i) {
      if (one_reading ? visit(folders_[i], lookup_buffers.name)
                      : VisitEntries(folders_[i], text, visit)) {
        return;
      }
    }
  }

  template <typename Visit>
  bool VisitEntries(int folder, std::string_view text, Visit& visit) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lost_ = lost_ || listing < 0;
    if (listing < 0) return false;
    char* const entries = lookup_buffers.entries;
    bool taken = false;
    ssize_t got = 0;
    while (!taken && (got = ::getdents64(listing, entries, sizeof lookup_buffers.entries)) > 0) {
      for (ssize_t at = 0; at < got && !taken;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        taken = MapWrites(entry->d_name, text) && visit(folder, entry->d_name);
        at += entry->d_reclen;
      }
    }
    lost_ = lost_ || got < 0;
    ::close(listing);
    return taken;
  }

  void CloseFolders() {
    for (int i = 0; i < count_; ++i) {
      if (folders_[i] >= 0) ::close(folders_[i]);
    }
    count_ = 0;
  }

  // The folders the text so far can be read as; a root that did not open is lost at every step.
  int folders_[kMostFolders] = {};
  int count_ = 1;
  bool lost_ = false;
  std::size_t length_ = 0;
};

// Names the mapped file by the names' text of it, where it agrees with the map's. A frame of
// its own for each road: no two of them run at once.
template <typename Names, typename... Source>
[[gnu::noinline]] bool NameBy(std::uintptr_t address, ModuleName& name, Source... source) {
  AddressMapLine line;
  Names names(source...);
  if (!ReadLineOf(address, line, names) || !names.Agrees()) return false;
  NameFromText(names, names.Text(), line, name);
  return true;
}

// Without a readable address map: the loader's name, or for the main program the name it was
// started by.
void AssignLoaderName(const ModuleSearch& search, ModuleName& name) {
  const bool main_program = search.name == nullptr || search.name[0] == '\0';
  const char* path = main_program ? StartedAs() : search.name;
  if (path != nullptr) name.Append(LastPart(path));
}

}  // namespace

CodeLocation LocateCode(const void* address) {
  ModuleSearch search{.address = reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(MatchModule, &search);
  CodeLocation location;
  if (!search.found) return location;
  location.offset = search.address - search.image_start;
  ModuleName& name = location.module_name;
  if (!NameBy<GivenName>(search.address, name, NameSource::MappedFileLink) &&
      !NameBy<GivenName>(search.address, name, NameSource::StartedAs) &&
      !NameBy<FolderWalk>(search.address, name)) {
    AssignLoaderName(search, name);
  }
  return location;
}

}  // namespace console
