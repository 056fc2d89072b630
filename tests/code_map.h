// What a built program's own symbols and disassembly say about its code, read with binutils'
// objdump (the native one, or the cross-build's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console::test {

// Offsets from the start of the program's loaded image, as its failure reports give them.
struct RoutineCode {
  std::vector<std::uintptr_t> instructions;   // where each instruction of the routine starts
  std::vector<std::uintptr_t> return_points;  // after each call to the callee, in the routine
};

// The routine (a demangled name, such as "primetest::PrimeTestMain()") and the return points of
// its calls to callee. Empty when the program has no such routine.
RoutineCode ReadRoutineCode(const std::string& objdump, const std::string& program,
                            std::string_view routine, std::string_view callee);

// The location of a failure report ("... at 0000255D."), or nothing in it.
std::vector<std::uintptr_t> ReportedLocations(const std::string& report);

}  // namespace console::test
