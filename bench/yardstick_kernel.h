// The fastest exact scan we could write for this machine (an AMD Zen 3 with AVX2), kept as a
// yardstick for the shipped scan: hand-written AVX2 intrinsics in the shipped scan's three
// regions (the plain scan below 4096, refined reciprocal estimates beside the divider, then
// bare estimates from n/b <= 1024 on), tried with several shares of the divider. Exact for every
// n and range, by the argument beside the shipped scan; it runs only where AVX2 and FMA do.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "trial/divisor_scan.h"

namespace bench {

struct YardstickMix {
  std::string_view name;
  trial::DivisorScan (*scan)(std::int32_t n, std::int32_t first, std::int32_t last,
                             trial::ScanTally tally);
};

// One yardstick for each share of the divider tried in the bare estimates' region.
std::span<const YardstickMix> YardstickMixes();

}  // namespace bench
