// The stepped remainders on plain registers, for processors without vectors that the stepped
// kernel runs on: one subtraction and one test for zero a candidate, in place of a division.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "trial/divisor_scan.h"
#include "trial/scan_regions.h"
#include "trial/scan_table_rows.h"

namespace trial {
namespace {

// Candidates stepped between two checks of the loop's end: the compiler keeps each block's
// tests in line, so a candidate costs its subtraction and its branch on zero alone.
constexpr std::uint32_t kBlockCandidates = 8;

// Tests the candidates b, b + 1, ... of a block, the first with the remainder r, and leaves r at
// the remainder of the candidate after the block.
template <std::size_t... kOffset>
[[gnu::always_inline]] inline void StepBlock(std::uint32_t& remainder, std::uint32_t q,
                                             std::uint32_t b, Divisors& scan,
                                             std::index_sequence<kOffset...> /*offsets*/) {
  const auto test_and_step = [&](std::uint32_t candidate) {
    if (remainder == 0) [[unlikely]] {
      scan = scan + Divisors{1, candidate};
    }
    remainder -= q;
  };
  (test_and_step(b + static_cast<std::uint32_t>(kOffset)), ...);
}

// The candidates first..last of a run of the quotient q. Their remainders r(b) = n - q*b fall by
// exactly q from one candidate to the next and stay between 0 and n inside the run, so each one
// stepped is exact, and b divides n where it is 0. The subtraction after the run's last
// candidate may wrap; that remainder is never tested.
Divisors StepRun(std::uint32_t n, std::uint32_t q, std::uint32_t first, std::uint32_t last) {
  constexpr auto kBlock = std::make_index_sequence<kBlockCandidates>{};
  std::uint32_t remainder = n - q * first;
  Divisors scan;
  std::uint32_t b = first;
  for (std::uint32_t blocks = (last - first + 1) / kBlockCandidates; blocks != 0; --blocks) {
    StepBlock(remainder, q, b, scan, kBlock);
    b += kBlockCandidates;
  }
  for (; b <= last; ++b) {
    if (remainder == 0) scan = scan + Divisors{1, b};
    remainder -= q;
  }
  return scan;
}

}  // namespace

Divisors ScanByScalarSteps(std::int32_t n, std::int32_t first, std::int32_t last) {
  return ScanRunByRun<StepRun>(n, first, last);
}

}  // namespace trial
