// The fastest exact scan we could write by hand for this machine (an AMD Zen 3 with AVX2), kept
// as a yardstick for the shipped scan: the same method, stepped remainders in 16-bit lanes where
// runs of one quotient are long and the divider below, in AVX2 intrinsics with every register
// named. It runs only where AVX2 does, and on x86 alone.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace bench {

bool YardstickRuns();
// Requires 1 <= first and last < n, as every scan does.
trial::DivisorScan YardstickScan(std::int32_t n, std::int32_t first, std::int32_t last);

}  // namespace bench
