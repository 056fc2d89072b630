// The text of a Linux process's address map, /proc/PID/maps, read without its I/O: a line at a
// time, a byte at a time, so that a path of any length passes through without being held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

// The fields before the path of a line: "start-end perms offset major:minor inode".
struct AddressMapLine {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t inode = 0;

  bool Holds(std::uintptr_t address) const { return address >= start && address < end; }
  // The same file, as the map writes files: by the device of its file system's whole.
  bool SameFileAs(const AddressMapLine& other) const {
    return major == other.major && minor == other.minor && inode == other.inode;
  }
};

class AddressMapParser {
 public:
  enum class Step {
    Head,      // a byte of the fields before the path
    HeadRead,  // the byte that ends them: Line() holds them all
    PathByte,  // a byte of the path, as the map writes it
    LineEnd,   // the line has ended: Line() holds it until the next byte
  };

  Step Take(char byte);
  // At the end of the text: LineEnd for a last line without a line end, else Head.
  Step End();
  const AddressMapLine& Line() const { return line_; }

 private:
  enum class Field : unsigned char { Start, End, Permissions, Offset, Major, Minor, Inode, Path };

  void AddDigit(char byte);

  AddressMapLine line_;
  Field field_ = Field::Start;
  bool in_path_ = false;  // past the spaces that align the paths
  bool began_ = false;
  bool ended_ = false;
};

// Compares the map's text of a path, a byte at a time, with a path as the map writes it: each
// line end as the four characters \012, every other byte as itself. The map leaves a
// backslash as it is, so a name that holds \012 itself is written the same as one with a line
// end in its place.
class MapTextMatch {
 public:
  explicit MapTextMatch(std::string_view path) : path_(path) {}

  void Take(char byte);
  // Whether every byte taken so far matched, and the path has been written whole.
  bool Whole() const { return !failed_ && at_ == path_.size() && escaped_ == 0; }

 private:
  std::string_view path_;
  std::size_t at_ = 0;       // the next byte of the path
  std::size_t escaped_ = 0;  // how much of a line end's \012 has matched
  bool failed_ = false;
};

// Whether the map writes the name as the text.
bool MapWrites(std::string_view name, std::string_view text);

// The escape that the map writes for a line end.
inline constexpr std::string_view kEscapedLineEnd = "\\012";

}  // namespace console
