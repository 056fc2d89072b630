#include "yardstick_kernel.h"

#include <immintrin.h>

#include <algorithm>

namespace bench {
namespace {

using trial::DivisorScan;
using trial::ScanTally;

// The state of a scan: the candidates of the next vector and what has been found so far.
struct Tally {
  __m256i b;
  __m256i counts;
  __m256i sums;
};

// The attribute, not a compiler option for the whole file: no AVX2 code may reach inline
// functions that other files share.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 QuotientByDivision(__m256 n,
                                                                                 __m256 b) {
  return _mm256_div_ps(n, b);
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 QuotientByEstimate(__m256 n,
                                                                                 __m256 b) {
  return _mm256_mul_ps(n, _mm256_rcp_ps(b));
}

[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 QuotientByRefinedEstimate(__m256 n,
                                                                                        __m256 b) {
  const __m256 r = _mm256_rcp_ps(b);
  const __m256 q0 = _mm256_mul_ps(n, r);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q0, b, n), r, q0);
}

template <ScanTally kTally>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void Add(Tally& tally, __m256i n,
                                                                __m256 quotients) {
  const __m256i divides =
      _mm256_cmpeq_epi32(_mm256_mullo_epi32(_mm256_cvtps_epi32(quotients), tally.b), n);
  if constexpr (kTally != ScanTally::Sum) tally.counts = _mm256_sub_epi32(tally.counts, divides);
  if constexpr (kTally != ScanTally::Count) {
    tally.sums = _mm256_add_epi32(tally.sums, _mm256_and_si256(divides, tally.b));
  }
  tally.b = _mm256_add_epi32(tally.b, _mm256_set1_epi32(8));
}

// Blocks of kDivided + kEstimated vectors from first on: the divider takes the first kDivided.
template <int kDivided, int kEstimated, bool kRefined, ScanTally kTally>
[[gnu::target("avx2,fma")]] DivisorScan ScanBlocks(std::int32_t n, std::int32_t first,
                                                   std::uint32_t blocks) {
  const __m256i n_lanes = _mm256_set1_epi32(n);
  const __m256 n_estimate = _mm256_set1_ps(static_cast<float>(n));
  Tally tally{
      .b = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
      .counts = _mm256_setzero_si256(),
      .sums = _mm256_setzero_si256()};
  for (std::uint32_t block = 0; block < blocks; ++block) {
    for (int vector = 0; vector < kDivided; ++vector) {
      Add<kTally>(tally, n_lanes, QuotientByDivision(n_estimate, _mm256_cvtepi32_ps(tally.b)));
    }
    for (int vector = 0; vector < kEstimated; ++vector) {
      const __m256 b = _mm256_cvtepi32_ps(tally.b);
      Add<kTally>(
          tally, n_lanes,
          kRefined ? QuotientByRefinedEstimate(n_estimate, b) : QuotientByEstimate(n_estimate, b));
    }
  }
  alignas(32) std::uint32_t count_lanes[8];
  alignas(32) std::uint32_t sum_lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(count_lanes), tally.counts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sum_lanes), tally.sums);
  DivisorScan scan;
  for (int lane = 0; lane < 8; ++lane) {
    scan.count += count_lanes[lane];
    scan.sum += sum_lanes[lane];
  }
  return scan;
}

template <int kDivided, int kEstimated, bool kRefined, ScanTally kTally>
DivisorScan ScanRegion(std::int32_t n, std::int32_t first, std::int32_t last) {
  if (first > last) return {};
  constexpr std::uint32_t kBlock = 8 * (kDivided + kEstimated);
  const std::uint32_t blocks = static_cast<std::uint32_t>(last - first + 1) / kBlock;
  const auto rest = first + static_cast<std::int32_t>(blocks * kBlock);
  return ScanBlocks<kDivided, kEstimated, kRefined, kTally>(n, first, blocks) +
         trial::Tallied(trial::ScanDivisorsPlain(n, rest, last), kTally);
}

// Below 4096 the plain scan; then refined estimates beside the divider, two vectors in five
// divided; from n/b <= 1024 on, bare estimates with one vector in kDivided + kEstimated divided.
template <int kDivided, int kEstimated, ScanTally kTally>
DivisorScan ScanWith(std::int32_t n, std::int32_t first, std::int32_t last) {
  constexpr std::int32_t kVectorFrom = 4096;
  constexpr std::int32_t kMaxEstimatedQuotient = 1024;
  const std::int32_t estimated_from =
      n / kMaxEstimatedQuotient + (n % kMaxEstimatedQuotient != 0 ? 1 : 0);
  const std::int32_t start = std::max(first, kVectorFrom);
  const std::int32_t split = std::max(start, estimated_from);
  return trial::Tallied(trial::ScanDivisorsPlain(n, first, std::min(last, kVectorFrom - 1)),
                        kTally) +
         ScanRegion<2, 3, true, kTally>(n, start, std::min(last, split - 1)) +
         ScanRegion<kDivided, kEstimated, false, kTally>(n, split, last);
}

template <int kDivided, int kEstimated>
DivisorScan ScanMix(std::int32_t n, std::int32_t first, std::int32_t last, ScanTally tally) {
  switch (tally) {
    case ScanTally::Count: return ScanWith<kDivided, kEstimated, ScanTally::Count>(n, first, last);
    case ScanTally::Sum: return ScanWith<kDivided, kEstimated, ScanTally::Sum>(n, first, last);
    case ScanTally::CountAndSum: break;
  }
  return ScanWith<kDivided, kEstimated, ScanTally::CountAndSum>(n, first, last);
}

}  // namespace

std::span<const YardstickMix> YardstickMixes() {
  static constexpr YardstickMix kMixes[] = {
      {"yardstick_1_2", ScanMix<1, 2>}, {"yardstick_1_3", ScanMix<1, 3>},
      {"yardstick_1_4", ScanMix<1, 4>}, {"yardstick_2_5", ScanMix<2, 5>},
      {"yardstick_0_1", ScanMix<0, 1>},
  };
  return kMixes;
}

}  // namespace bench
