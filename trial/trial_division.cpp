#include "trial/trial_division.h"

namespace trial {

DivisorScan DivisorsBelow(std::int32_t n) {
  if (n < 3) return {};  // no candidates; n - 1 would overflow for the smallest n
  return ScanDivisors(n, 2, n - 1);
}

bool HasDivisorBelow(std::int32_t n) { return DivisorsBelow(n).count > 0; }

DivisorScan DivisorsUpToHalf(std::int32_t n) {
  if (n < 2) return {};
  return ScanDivisors(n, 1, n / 2);
}

std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n) { return DivisorsUpToHalf(n).sum; }

}  // namespace trial
