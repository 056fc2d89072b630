// The address map's text as Linux writes it, read without any I/O: each line's fields and the
// bytes of its path, and the way the map writes a path.
#include "console/address_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace console {
namespace {

struct ReadLine {
  AddressMapLine fields;
  std::string path;  // as the map writes it
  bool head_read = false;

  bool operator==(const ReadLine& other) const {
    return fields.start == other.fields.start && fields.end == other.fields.end &&
           fields.major == other.fields.major && fields.minor == other.fields.minor &&
           fields.inode == other.fields.inode && path == other.path && head_read == other.head_read;
  }
};

void PrintTo(const ReadLine& line, std::ostream* out) {
  *out << std::hex << line.fields.start << "-" << line.fields.end << " " << line.fields.major << ":"
       << line.fields.minor << " " << std::dec << line.fields.inode << " \"" << line.path << "\""
       << (line.head_read ? "" : " (fields not ended)");
}

// Every line of the text, as the parser hands it over: the fields once they are read, and the
// path's bytes.
std::vector<ReadLine> Parse(const std::string& text) {
  std::vector<ReadLine> lines;
  AddressMapParser parser;
  ReadLine line;
  const auto take = [&](AddressMapParser::Step step, char byte) {
    switch (step) {
      case AddressMapParser::Step::Head: break;
      case AddressMapParser::Step::HeadRead: line.head_read = true; break;
      case AddressMapParser::Step::PathByte: line.path += byte; break;
      case AddressMapParser::Step::LineEnd:
        line.fields = parser.Line();
        lines.push_back(line);
        line = {};
        break;
    }
  };
  for (const char byte : text) take(parser.Take(byte), byte);
  take(parser.End(), '\n');
  return lines;
}

// A 64-bit map's addresses are cut to the width of a 32-bit machine's, as its parser cuts them.
ReadLine Line(std::uint64_t start, std::uint64_t end, std::uint64_t major, std::uint64_t minor,
              std::uint64_t inode, std::string path, bool head_read = true) {
  return {.fields = {.start = static_cast<std::uintptr_t>(start),
                     .end = static_cast<std::uintptr_t>(end),
                     .major = major,
                     .minor = minor,
                     .inode = inode},
          .path = std::move(path),
          .head_read = head_read};
}

struct MapTextCase {
  const char* name;
  std::string text;
  std::vector<ReadLine> lines;
};

void PrintTo(const MapTextCase& c, std::ostream* out) { *out << c.name; }

class AddressMapParserTest : public ::testing::TestWithParam<MapTextCase> {};

TEST_P(AddressMapParserTest, GivesEachLinesFieldsAndPath) {
  EXPECT_EQ(Parse(GetParam().text), GetParam().lines);
}

const MapTextCase kMapTexts[] = {
    {"AProgramsLine",
     "55dbb4f1e000-55dbb4f1f000 r-xp 00001000 fe:00 11108923                   /usr/bin/prog\n",
     {Line(0x55dbb4f1e000, 0x55dbb4f1f000, 0xfe, 0, 11108923, "/usr/bin/prog")}},
    // A 32-bit map's addresses are eight digits wide; a device's numbers may be wider than
    // two, and an inode number as wide as 64 bits.
    {"WideDevicesAndInodes",
     "08048000-08049000 r-xp 00000000 103:0a 18446744073709551615   /p\n"
     "40000000-40001000 r--p 00000000 fff:fffff 4294967296 /q\n",
     {Line(0x08048000, 0x08049000, 0x103, 0xa, 18446744073709551615U, "/p"),
      Line(0x40000000, 0x40001000, 0xfff, 0xfffff, 4294967296, "/q")}},
    {"APathWithSpaces",
     "1000-2000 r-xp 00000000 08:01 7      /a b/ c  d \n",
     {Line(0x1000, 0x2000, 8, 1, 7, "/a b/ c  d ")}},
    // The escape of a line end, a backslash of the name's own, and the mark of a lost name
    // are passed on as the map writes them.
    {"EscapesAndTheMark",
     "1000-2000 r-xp 00000000 08:01 7 /a\\012b\\c (deleted)\n",
     {Line(0x1000, 0x2000, 8, 1, 7, "/a\\012b\\c (deleted)")}},
    {"LinesWithoutAFile",
     "7ffd0000-7ffd1000 rw-p 00000000 00:00 0 \n"
     "7ffd1000-7ffd2000 rw-p 00000000 00:00 0\n"
     "7ffd2000-7ffd3000 r-xp 00000000 00:00 0                  [vdso]\n",
     {Line(0x7ffd0000, 0x7ffd1000, 0, 0, 0, ""), Line(0x7ffd1000, 0x7ffd2000, 0, 0, 0, "", false),
      Line(0x7ffd2000, 0x7ffd3000, 0, 0, 0, "[vdso]")}},
    {"ALastLineWithoutALineEnd",
     "1000-2000 r-xp 00000000 08:01 7 /first\n3000-4000 r-xp 00001000 08:01 9 /last",
     {Line(0x1000, 0x2000, 8, 1, 7, "/first"), Line(0x3000, 0x4000, 8, 1, 9, "/last")}},
    {"NoText", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Texts, AddressMapParserTest, ::testing::ValuesIn(kMapTexts),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The map writes a line end as \012 and leaves everything else, a backslash too, as it is: a
// text may be written for names of either kind, however many escapes it holds.
TEST(MapTextMatchTest, TellsWhetherTheMapWritesANameSo) {
  const struct {
    std::string name, text;
    bool written;
  } cases[] = {
      {"a\nb", "a\\012b", true},
      {"a\\012b", "a\\012b", true},
      {"\n\\012\n", "\\012\\012\\012", true},
      {Repeated("\n", 40), Repeated("\\012", 40), true},
      {Repeated("\\012", 40), Repeated("\\012", 40), true},
      {Repeated("\n", 33) + "x", Repeated("\\012", 33) + "x", true},
      {"a\nb", "a\nb", false},
      {"a\nb", "a\\013b", false},
      {"a\n", "a\\01", false},
      {"ab", "abc", false},
      {"abc", "ab", false},
      {"a b (deleted)", "a b (deleted)", true},
      {"", "", true},
      {"", "\\012", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name) + " as " + ::testing::PrintToString(c.text));
    EXPECT_EQ(MapWrites(c.name, c.text), c.written);
  }
}

// A line's range runs from its start up to, but not into, its end: the map writes the end as the
// first address past the mapping, which may be the next mapping's start.
TEST(AddressMapLineTest, HoldsItsStartAndNotItsEnd) {
  AddressMapLine line;
  line.start = 0x1000;
  line.end = 0x3000;
  const struct {
    std::uintptr_t address;
    bool held;
  } cases[] = {{0x0fff, false}, {0x1000, true}, {0x2fff, true}, {0x3000, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(line.Holds(c.address), c.held);
  }
}

}  // namespace
}  // namespace console
