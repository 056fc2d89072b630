// perfecttest: asks for a natural number until it gets one and says whether it is perfect, that
// is equal to the sum of its divisors below itself.
#pragma once

#include <cstdint>

namespace perfecttest {

// Whether n equals the sum, modulo 2^32, of its divisors from 1 to n div 2.
bool IsPerfect(std::int32_t n);

// The dialogue: prompt until a number of at least 1, verdict, and a last line to wait for.
void PerfectTestMain();

}  // namespace perfecttest
