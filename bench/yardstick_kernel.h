// The fastest exact scans we could write by hand, kept as yardsticks for the shipped scans: the
// same method, stepped remainders in 16-bit lanes where runs of one quotient are long and a
// divider of their own below, with every register named, in AVX2 intrinsics (tuned on AMD Zen 3)
// and in AVX-512 intrinsics (tuned on AMD Zen 5). They share no code with the scans they judge.
// On x86 alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "trial/scan_paths.h"

namespace bench {

struct Yardstick {
  trial::ScanPath path;  // the shipped path it measures
  std::string_view name;
  bool (*processor_runs)();
  // Requires 1 <= first and last < n, as every scan does.
  trial::RangeScan scan;
};

// One for each instruction set that has one; none on other processors.
std::span<const Yardstick> Yardsticks();

}  // namespace bench
