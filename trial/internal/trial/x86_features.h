// What an x86 processor and its system report of the vectors they run: read once, with CPUID and
// XGETBV, into one record; which scan paths that runs is a pure function of the record, so that
// every row's choice is tested on any processor.
#pragma once

#include <cstdint>

#include "trial/scan_paths.h"

namespace trial {

struct X86Features {
  std::uint32_t highest_leaf = 0;  // CPUID leaf 0's EAX: 0 where the processor has no CPUID
  std::uint32_t leaf1_ecx = 0;     // leaf 1, where the highest leaf reaches it
  std::uint32_t leaf1_edx = 0;
  std::uint32_t leaf7_ebx = 0;     // leaf 7 subleaf 0, where the highest leaf reaches it
  std::uint64_t saved_states = 0;  // XCR0, where leaf 1 says the system enabled XSAVE (OSXSAVE)
};

// Each register from a processor that has it; the rest stay 0.
X86Features ReadX86Features();

// Whether a processor with these registers runs the path. Below leaf 7 its bits are not
// looked at: a processor or hypervisor that does not reach leaf 7 answers it with another
// leaf's. Vectors wider than SSE's need their register states saved by the system (XCR0).
bool X86Runs(ScanPath path, const X86Features& features);

// The path of the x86 table that a processor with these registers takes: its first row that
// the processor runs.
ScanPath X86PathFor(const X86Features& features);

}  // namespace trial
