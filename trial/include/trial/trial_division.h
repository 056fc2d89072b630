// The trial-division scans of the two programs. Every candidate gets its own test of whether it
// divides n: none is skipped and no scan stops early, so the cost depends on n alone.
#pragma once

#include <cstdint>

namespace trial {

// Whether some b from 2 to n - 1 divides n; false when that range is empty.
bool HasDivisorBelow(std::int32_t n);

// The sum, modulo 2^32, of the i from 1 to n div 2 that divide n; 0 when n is below 2.
std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n);

}  // namespace trial
