#include "code_map.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace console::test {
namespace {

std::string OutputOf(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    output.append(chunk, got);
  }
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return output;
}

std::uintptr_t Hex(const std::string& digits) { return std::stoull(digits, nullptr, 16); }

// Where the loaded image starts, at link time: a PE file's ImageBase, or an ELF file's lowest
// loaded segment.
std::uintptr_t ImageStart(const std::string& objdump, const std::string& program) {
  const std::string headers = OutputOf(objdump + " -p '" + program + "'");
  std::smatch match;
  if (std::regex_search(headers, match, std::regex(R"(ImageBase\s+([0-9a-fA-F]+))"))) {
    return Hex(match[1]);
  }
  static const std::regex kLoad(R"(LOAD\s+off\s+0x[0-9a-f]+\s+vaddr\s+0x([0-9a-f]+))");
  std::uintptr_t lowest = UINTPTR_MAX;
  for (auto it = std::sregex_iterator(headers.begin(), headers.end(), kLoad);
       it != std::sregex_iterator(); ++it) {
    lowest = std::min(lowest, Hex((*it)[1]));
  }
  if (lowest == UINTPTR_MAX) throw std::runtime_error("no loaded segment in " + program);
  return lowest;
}

// A call, as each architecture's disassembler writes it: x86's "call" ("calll" in some syntaxes);
// "bl" (branch with link) on 64-bit ARM and POWER, and "bl" or "blx" on 32-bit ARM; "brasl"
// (branch relative and save, long) on s390x; "jal" and "jalr" (jump and link, by register) on
// RISC-V and MIPS, and MIPS's "bal" (branch and link).
bool IsCall(std::string_view mnemonic) {
  for (const std::string_view call :
       {"call", "calll", "bl", "blx", "brasl", "jal", "jalr", "bal"}) {
    if (mnemonic == call) return true;
  }
  return false;
}

// Whether a call's text names the target ("<console::IoCheck()>"), or a point just past its
// start: POWER's calls within a program enter at a function's local entry ("<...+0x8>").
bool CallsInto(std::string_view text, std::string_view target) {
  static const std::regex kLocalEntry(R"(\+0x[0-9a-f]+>$)");
  const std::string plain = std::regex_replace(std::string(text), kLocalEntry, ">");
  return std::string_view(plain).ends_with(target);
}

}  // namespace

RoutineCode ReadRoutineCode(const std::string& objdump, const std::string& program,
                            std::string_view routine, std::string_view callee) {
  const std::uintptr_t image_start = ImageStart(objdump, program);
  std::istringstream lines(OutputOf(objdump + " -d -C --no-show-raw-insn '" + program + "'"));
  static const std::regex kSymbol(R"(^([0-9a-f]+) <(.+)>:$)");
  static const std::regex kInstruction(R"(^\s*([0-9a-f]+):\s+(.*)$)");
  // Built by appending: g++ 12 at -O3 warns, wrongly, of an overlap in "<" + std::string.
  std::string call_target = "<";
  call_target.append(callee).append(">");
  RoutineCode code;
  bool inside = false;
  // A call returns to the instruction after it, or on MIPS after its delay slot, the
  // instruction that follows the call and runs before its target.
  int calls_delay_slots = 0;
  int instructions_to_return_point = 0;  // 0: no call of the callee is waiting to return
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    static const std::regex kMipsFormat(R"(file format \S*mips\S*$)");  // not the file's name
    if (std::regex_search(line, kMipsFormat)) calls_delay_slots = 1;
    if (std::regex_match(line, match, kSymbol)) {
      if (inside) break;
      inside = match[2].str() == routine;
      continue;
    }
    if (!inside || !std::regex_match(line, match, kInstruction)) continue;
    const std::uintptr_t offset = Hex(match[1]) - image_start;
    code.instructions.push_back(offset);
    if (instructions_to_return_point > 0 && --instructions_to_return_point == 0) {
      code.return_points.push_back(offset);
    }
    const std::string text = match[2];
    const std::string mnemonic = text.substr(0, text.find_first_of(" \t"));
    if (IsCall(mnemonic) && CallsInto(text, call_target)) {
      instructions_to_return_point = 1 + calls_delay_slots;
    }
  }
  return code;
}

std::vector<std::uintptr_t> ReportedLocations(const std::string& report) {
  std::vector<std::uintptr_t> locations;
  static const std::regex kLocation(R"( at ([0-9A-F]{8})\.\r\n)");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), kLocation);
       it != std::sregex_iterator(); ++it) {
    locations.push_back(Hex((*it)[1]));
  }
  return locations;
}

}  // namespace console::test
