#include "trial/trial_division.h"

namespace trial {

bool HasDivisorBelow(std::int32_t n) {
  bool divisible = false;
  for (std::int32_t b = 2; b < n; ++b) divisible |= n % b == 0;
  return divisible;
}

std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n) {
  std::uint32_t sum = 0;
  for (std::int32_t i = 1; i <= n / 2; ++i) {
    if (n % i == 0) sum += static_cast<std::uint32_t>(i);
  }
  return sum;
}

}  // namespace trial
