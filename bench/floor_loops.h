// The floors of the rows' stepping kernels: for each x86-64 vector row, a loop of exactly the
// vector instructions one chunk of its kernel runs and nothing else (bench/floor_loops_x86_64.S).
// A kernel's time against its floor's over as many candidates is what the rest of its scan
// costs: its runs' starts and ends, the zeros it decides, the division below the steps.
#pragma once

#include <cstdint>
#include <span>

#include "trial/scan_paths.h"

namespace bench {

struct FloorLoop {
  trial::ScanPath path;            // the row whose kernel it is the floor of
  std::uint32_t chunk_candidates;  // the candidates a chunk of that kernel steps
  void (*run)(std::uint64_t chunks);
};

// The floors of the rows this build compiles for x86-64; none elsewhere.
std::span<const FloorLoop> FloorLoops();

}  // namespace bench
