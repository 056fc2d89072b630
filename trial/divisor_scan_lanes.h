// The reference vector scan, in GCC vector extensions: each file that compiles it for an
// instruction set includes this, so one source serves every processor with vector lanes.
#pragma once

#include <cstdint>

#include "trial/divisor_scan.h"

namespace trial {

// Candidates from here on are decided in single precision, as the arguments below explain.
inline constexpr std::int32_t kVectorScanFrom = 4096;

template <int kLanes>
struct Lanes {
  // Alias templates drop a dependent vector_size, so these stay typedefs.
  typedef std::uint32_t Unsigned __attribute__((vector_size(4 * kLanes)));  // NOLINT
  typedef std::int32_t Signed __attribute__((vector_size(4 * kLanes)));     // NOLINT
  typedef float Float __attribute__((vector_size(4 * kLanes)));             // NOLINT
};

// The reference vector scan: whether b divides n, for 4096 <= b < n < 2^31, decided in single
// precision through the divider alone:
//
//   The estimate e = fl(fl(n) / fl(b)) carries three roundings of at most 2^-24 each, so
//   |e - n/b| <= (n/b) * 3.001 * 2^-24 < (2^31 / 2^12) * 2^-22.4 < 0.1, and adding 1/2 costs at
//   most 2^-5 more: e <= 2^19 (n/b < 2^19, and rounding may reach it), so the sum lies below
//   2^20, where the unit of single precision is 2^-4. In all the error stays below
//   0.1 + 2^-5 < 1/2, which is what the argument below needs.
//   When b divides n, n/b is an integer k, so e + 1/2 lies
//   strictly between k and k + 1 and truncates to q = k: the remainder n - q*b is exactly 0.
//   When b does not divide n, n - q*b is not 0 for any integer q. It is computed modulo 2^32,
//   but its true value lies between -2^31 and 2^31 (q*b <= n + b), so it is 0 there too only
//   when it is 0 indeed.
//
// Every candidate gets this test of its own; nothing passes from one candidate to the next.
template <int kLanes>
[[gnu::always_inline]] inline DivisorScan ScanLanes(std::int32_t n, std::int32_t first,
                                                    std::uint32_t vectors) {
  using Unsigned = typename Lanes<kLanes>::Unsigned;
  using Signed = typename Lanes<kLanes>::Signed;
  using Float = typename Lanes<kLanes>::Float;

  const Unsigned n_lanes = Unsigned{} + static_cast<std::uint32_t>(n);
  const Float n_estimate = Float{} + static_cast<float>(n);
  Unsigned candidates{};
  // In unsigned arithmetic: the lanes of a vector that is never scanned may pass 2^31 - 1.
  for (int lane = 0; lane < kLanes; ++lane) {
    candidates[lane] = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(lane);
  }
  Unsigned counts{};
  Unsigned sums{};
#pragma GCC unroll 4
  for (std::uint32_t vector = 0; vector < vectors; ++vector) {
    // The candidates are below 2^31: converting them as signed values is exact and fast.
    const Float quotients = n_estimate / __builtin_convertvector((Signed)candidates, Float);
    const auto truncated = (Unsigned) __builtin_convertvector(quotients + 0.5F, Signed);
    const auto divides = (Unsigned)(n_lanes - truncated * candidates == 0);  // all ones or 0
    counts -= divides;
    sums += divides & candidates;
    candidates += static_cast<std::uint32_t>(kLanes);
  }
  DivisorScan scan;
  for (int lane = 0; lane < kLanes; ++lane) {
    scan.count += counts[lane];
    scan.sum += sums[lane];
  }
  return scan;
}

}  // namespace trial
