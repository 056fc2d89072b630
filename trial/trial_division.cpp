#include "trial/trial_division.h"

#include "trial/divisor_scan.h"

namespace trial {

bool HasDivisorBelow(std::int32_t n) {
  if (n < 3) return false;  // no candidates; n - 1 would overflow for the smallest n
  return ScanDivisors(n, 2, n - 1, ScanTally::Count).count > 0;
}

std::uint32_t SumOfDivisorsUpToHalf(std::int32_t n) {
  if (n < 2) return 0;
  return ScanDivisors(n, 1, n / 2, ScanTally::Sum).sum;
}

}  // namespace trial
