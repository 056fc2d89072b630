#include "yardstick_kernel.h"

#include <immintrin.h>

namespace bench {
namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RemainderByDivision(__m256i n,
                                                                               __m256 n_estimate,
                                                                               __m256i b) {
  const __m256i q = _mm256_cvtps_epi32(_mm256_div_ps(n_estimate, _mm256_cvtepi32_ps(b)));
  return _mm256_sub_epi32(n, _mm256_mullo_epi32(q, b));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RemainderByReciprocal(__m256i n,
                                                                                 __m256 n_estimate,
                                                                                 __m256i b) {
  const __m256 reciprocal = _mm256_rcp_ps(_mm256_cvtepi32_ps(b));
  const __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(n_estimate, reciprocal));
  return _mm256_sub_epi32(n, _mm256_mullo_epi32(q, b));
}

// The counts and sums of the divisors among the candidates b so far, lane by lane.
struct Tally {
  __m256i b;
  __m256i counts;
  __m256i sums;
};

[[gnu::target("avx2"), gnu::always_inline]] inline void Accumulate(Tally& tally,
                                                                   __m256i remainder) {
  const __m256i divides = _mm256_cmpeq_epi32(remainder, _mm256_setzero_si256());
  tally.counts = _mm256_sub_epi32(tally.counts, divides);
  tally.sums = _mm256_add_epi32(tally.sums, _mm256_and_si256(divides, tally.b));
  tally.b = _mm256_add_epi32(tally.b, _mm256_set1_epi32(8));
}

}  // namespace

// The attribute, not a compiler option for the whole file: no AVX2 code may reach inline
// functions that other files share.
[[gnu::target("avx2")]] trial::DivisorScan YardstickAvx2Kernel(std::int32_t n, std::int32_t first,
                                                               std::uint32_t blocks) {
  const __m256i n_lanes = _mm256_set1_epi32(n);
  const __m256 n_estimate = _mm256_set1_ps(static_cast<float>(n));
  Tally tally{
      .b = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
      .counts = _mm256_setzero_si256(),
      .sums = _mm256_setzero_si256()};
  // One vector in four through the divider, three through the reciprocal estimate: the two
  // units work side by side.
  for (std::uint32_t block = 0; block < blocks; ++block) {
    Accumulate(tally, RemainderByDivision(n_lanes, n_estimate, tally.b));
    Accumulate(tally, RemainderByReciprocal(n_lanes, n_estimate, tally.b));
    Accumulate(tally, RemainderByReciprocal(n_lanes, n_estimate, tally.b));
    Accumulate(tally, RemainderByReciprocal(n_lanes, n_estimate, tally.b));
  }
  alignas(32) std::uint32_t count_lanes[8];
  alignas(32) std::uint32_t sum_lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(count_lanes), tally.counts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sum_lanes), tally.sums);
  trial::DivisorScan scan;
  for (int lane = 0; lane < 8; ++lane) {
    scan.count += count_lanes[lane];
    scan.sum += sum_lanes[lane];
  }
  return scan;
}

}  // namespace bench
