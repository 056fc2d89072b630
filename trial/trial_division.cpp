#include "trial/trial_division.h"

namespace trial {

Divisors DivisorsBelow(std::int32_t n, RangeScan scan) {
  if (n < 3) return {};  // no candidates; n - 1 would overflow for the smallest n
  return scan(n, 2, n - 1);
}

bool HasDivisorBelow(std::int32_t n, RangeScan scan) { return DivisorsBelow(n, scan).count > 0; }

Divisors DivisorsUpToHalf(std::int32_t n, RangeScan scan) {
  if (n < 2) return {};
  return scan(n, 1, n / 2);
}

std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n, RangeScan scan) {
  return DivisorsUpToHalf(n, scan).sum;
}

}  // namespace trial
