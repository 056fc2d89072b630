// perfecttest: asks for a natural number until it gets one and says whether it is perfect, that
// is equal to the sum of its divisors below itself.
#pragma once

namespace perfecttest {

// The dialogue: prompt until a number of at least 1, verdict, and a last line to wait for.
void PerfectTestMain();

}  // namespace perfecttest
