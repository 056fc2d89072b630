/*
 * Parses a process's address map a byte at a time and compares a path with the map's text of it,
 * holding neither text whole. Each byte given to the parser yields a step, so a caller learns when
 * the fields are complete and which bytes after them belong to the path.
 */
#include "console/address_map.h"

namespace console {
namespace {

// The byte that ends each field before the path.
constexpr char kFieldEnds[] = {'-', ' ', ' ', ' ', ':', ' ', ' '};

std::uint64_t DigitValue(char byte) {
  int value = 0;
  if (byte >= '0' && byte <= '9') value = byte - '0';
  if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  return static_cast<std::uint64_t>(value);
}

template <typename Number>
void AddDigitTo(Number& number, char byte, unsigned base) {
  // In base 16, "1f" gives 1, then 1 * 16 + 15 = 31.
  number = static_cast<Number>(number * base + DigitValue(byte));
}

}  // namespace

AddressMapParser::Step AddressMapParser::Take(char byte) {
  // The reset waits for the next line's first byte, so the finished line's fields stay readable
  // until then.
  if (ended_) *this = {};
  began_ = true;
  if (byte == '\n') {
    ended_ = true;
    return Step::LineEnd;
  }
  if (field_ != Field::Path) {
    const auto field = static_cast<std::size_t>(field_);
    // Only the current field's own end counts: the dash in "r-xp" does not end the permissions.
    if (byte != kFieldEnds[field]) {
      AddDigit(byte);
      return Step::Head;
    }
    field_ = static_cast<Field>(field + 1);
    return field_ == Field::Path ? Step::HeadRead : Step::Head;
  }
  // Padding is skipped only before the path; later spaces are part of it.
  if (!in_path_ && byte == ' ') return Step::Head;
  in_path_ = true;
  return Step::PathByte;
}

// Closes a last line that has no line end; a repeated call yields Head.
AddressMapParser::Step AddressMapParser::End() {
  const bool within_a_line = began_ && !ended_;
  ended_ = true;
  return within_a_line ? Step::LineEnd : Step::Head;
}

void AddressMapParser::AddDigit(char byte) {
  switch (field_) {
    case Field::Start: AddDigitTo(line_.start, byte, 16); break;
    case Field::End: AddDigitTo(line_.end, byte, 16); break;
    case Field::Major: AddDigitTo(line_.major, byte, 16); break;
    case Field::Minor: AddDigitTo(line_.minor, byte, 16); break;
    case Field::Inode: AddDigitTo(line_.inode, byte, 10); break;
    default: break;  // the permissions and the offset are not kept
  }
}

void MapTextMatch::Take(char byte) {
  if (failed_) return;
  if (escaped_ > 0) {  // within the \012 of a line end
    failed_ = byte != kEscapedLineEnd[escaped_];
    // Wraps to 0 after the last escaped byte, which resumes the comparison with the path.
    escaped_ = (escaped_ + 1) % kEscapedLineEnd.size();
    return;
  }
  if (at_ == path_.size()) {
    failed_ = true;
    return;
  }
  const char expected = path_[at_++];
  if (expected == '\n') {
    failed_ = byte != kEscapedLineEnd[0];
    escaped_ = 1;
  } else {
    failed_ = byte != expected;
  }
}

bool MapWrites(std::string_view name, std::string_view text) {
  MapTextMatch match(name);
  for (const char byte : text) match.Take(byte);
  return match.Whole();
}

}  // namespace console
