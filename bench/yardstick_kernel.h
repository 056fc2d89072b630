// The fastest kernel for the large candidates that we could write for an AVX2 processor, kept as
// a yardstick for the shipped scan: hand-scheduled intrinsics mixing the divider with a
// reciprocal estimate. It is exact only for candidates of at least 2^23 (the estimate's
// documented error is 1.5 * 2^-12), so it is not a scan the programs could ship.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace bench {

inline constexpr std::int32_t kYardstickFrom = std::int32_t{1} << 23;

// Scans candidates first to first + 32 * blocks - 1; first >= kYardstickFrom.
trial::DivisorScan YardstickAvx2Kernel(std::int32_t n, std::int32_t first, std::uint32_t blocks);

}  // namespace bench
