// Writes lines of an address map as Linux does, from arbitrary fields and paths, and checks that
// the parser gives each line's fields and path back, and that the path's text matches the path
// and no other. Arbitrary text is parsed too: whatever it holds, the parser only reads it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/address_map.h"
#include "fuzz_property.h"

namespace {

using console::AddressMapLine;
using console::AddressMapParser;
using fuzz::Require;

std::string Hex(std::uint64_t value, std::size_t width) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[value % 16]);
    value /= 16;
  } while (value != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The path as the map writes it: each line end as \012.
std::string MapText(const std::string& path) {
  std::string text;
  for (const char byte : path)
    text += byte == '\n' ? std::string(console::kEscapedLineEnd) : std::string(1, byte);
  return text;
}

struct Line {
  AddressMapLine fields;
  std::string path;  // as the file system names it
};

struct Parsed {
  AddressMapLine fields;
  std::string text;
};

std::vector<Parsed> Parse(const std::string& text) {
  std::vector<Parsed> lines;
  AddressMapParser parser;
  Parsed line;
  const auto take = [&](AddressMapParser::Step step, char byte) {
    if (step == AddressMapParser::Step::PathByte) line.text += byte;
    if (step != AddressMapParser::Step::LineEnd) return;
    line.fields = parser.Line();
    lines.push_back(line);
    line = {};
  };
  for (const char byte : text) take(parser.Take(byte), byte);
  take(parser.End(), '\n');
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<Line> lines;
  std::string map;
  while (input.remaining_bytes() > 0 && lines.size() < 8) {
    Line line;
    line.fields.start = input.ConsumeIntegral<std::uintptr_t>();
    line.fields.end = input.ConsumeIntegral<std::uintptr_t>();
    line.fields.major = input.ConsumeIntegralInRange<std::uint64_t>(0, 0xfff);
    line.fields.minor = input.ConsumeIntegralInRange<std::uint64_t>(0, 0xfffff);
    line.fields.inode = input.ConsumeIntegral<std::uint64_t>();
    // A path starts with its root's slash, as every file's does in the map.
    line.path = "/" + input.ConsumeRandomLengthString(300);
    line.path.erase(std::remove(line.path.begin(), line.path.end(), '\0'), line.path.end());
    const std::string head = Hex(line.fields.start, 8) + "-" + Hex(line.fields.end, 8) + " r-xp " +
                             Hex(input.ConsumeIntegral<std::uint32_t>(), 8) + " " +
                             Hex(line.fields.major, 2) + ":" + Hex(line.fields.minor, 2) + " " +
                             std::to_string(line.fields.inode);
    map += head + std::string(head.size() < 73 ? 73 - head.size() : 1, ' ') + MapText(line.path) +
           "\n";
    lines.push_back(line);
  }
  const std::vector<Parsed> parsed = Parse(map);
  Require(parsed.size() == lines.size(), "each written line is parsed as one");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const AddressMapLine& written = lines[i].fields;
    const AddressMapLine& read = parsed[i].fields;
    Require(read.start == written.start && read.end == written.end, "the range is read back");
    Require(read.SameFileAs(written), "the device and the inode are read back");
    Require(parsed[i].text == MapText(lines[i].path), "the path's text is passed on whole");
    Require(console::MapWrites(lines[i].path, parsed[i].text), "the text matches its path");
    std::string other = lines[i].path;
    other.back() = other.back() == 'x' ? 'y' : 'x';
    Require(!console::MapWrites(other, parsed[i].text), "the text matches no other last byte");
    Require(!console::MapWrites(lines[i].path + "x", parsed[i].text),
            "the text matches no longer path");
  }
  Parse(std::string(reinterpret_cast<const char*>(data), size));  // any text at all
  return 0;
}
