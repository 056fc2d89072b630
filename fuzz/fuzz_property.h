// What every fuzz target here checks with: a property that must hold, or the run stops.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Stops the run with the name of a property that does not hold.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fputs(property, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

}  // namespace fuzz
