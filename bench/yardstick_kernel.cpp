#include "yardstick_kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace bench {
namespace {

using trial::Divisors;

// The attribute on each function, not a compiler option for the whole file: no AVX2 or AVX-512
// code may reach inline functions that other files share.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define AVX2 [[gnu::target("avx2")]]
#define AVX512 [[gnu::target("avx512f,avx512bw")]]
// NOLINTEND(cppcoreguidelines-macro-usage)

// The kernels: chunks without a residue at 0 from the one whose first remainder is r on.
using CleanChunks = std::uint32_t (*)(std::uint32_t r, std::uint32_t q, std::uint32_t chunks);

// AVX2: chunks of 4 steps of 8 vectors of 16 words.
constexpr std::uint32_t kAvx2Chunk = 4 * 8 * 16;

// The 16 residues from the candidate with remainder r on, top bits flipped.
AVX2 inline __m256i Residues(std::uint32_t r, std::uint32_t q) {
  const __m256i offsets = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i first = _mm256_set1_epi16(static_cast<std::int16_t>((r ^ 0x8000U) & 0xFFFFU));
  return _mm256_sub_epi16(
      first, _mm256_mullo_epi16(offsets, _mm256_set1_epi16(static_cast<std::int16_t>(q))));
}

AVX2 [[gnu::noinline]] std::uint32_t CleanChunksAvx2(std::uint32_t r, std::uint32_t q,
                                                     std::uint32_t chunks) {
  __m256i y0 = Residues(r, q);
  __m256i y1 = Residues(r - 16 * q, q);
  __m256i y2 = Residues(r - 32 * q, q);
  __m256i y3 = Residues(r - 48 * q, q);
  __m256i y4 = Residues(r - 64 * q, q);
  __m256i y5 = Residues(r - 80 * q, q);
  __m256i y6 = Residues(r - 96 * q, q);
  __m256i y7 = Residues(r - 112 * q, q);
  const __m256i step = _mm256_set1_epi16(static_cast<std::int16_t>((q * 128) & 0xFFFFU));
  const __m256i zero = _mm256_set1_epi16(INT16_MIN);
  __m256i smallest = _mm256_set1_epi16(INT16_MAX);
  for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
#pragma GCC unroll 1
    for (int i = 0; i < 4; ++i) {
      const __m256i a = _mm256_min_epi16(_mm256_min_epi16(y0, y1), _mm256_min_epi16(y2, y3));
      const __m256i b = _mm256_min_epi16(_mm256_min_epi16(y4, y5), _mm256_min_epi16(y6, y7));
      smallest = _mm256_min_epi16(smallest, _mm256_min_epi16(a, b));
      y0 = _mm256_sub_epi16(y0, step);
      y1 = _mm256_sub_epi16(y1, step);
      y2 = _mm256_sub_epi16(y2, step);
      y3 = _mm256_sub_epi16(y3, step);
      y4 = _mm256_sub_epi16(y4, step);
      y5 = _mm256_sub_epi16(y5, step);
      y6 = _mm256_sub_epi16(y6, step);
      y7 = _mm256_sub_epi16(y7, step);
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(smallest, zero)) != 0) return chunk;
  }
  return chunks;
}

// AVX-512: chunks of 2 steps of 8 vectors of 32 words.
constexpr std::uint32_t kAvx512Chunk = 2 * 8 * 32;

// The 32 residues from the candidate with remainder r on, top bits flipped.
AVX512 inline __m512i WideResidues(std::uint32_t r, std::uint32_t q) {
  const __m512i offsets =
      _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                       12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i first = _mm512_set1_epi16(static_cast<std::int16_t>((r ^ 0x8000U) & 0xFFFFU));
  return _mm512_sub_epi16(
      first, _mm512_mullo_epi16(offsets, _mm512_set1_epi16(static_cast<std::int16_t>(q))));
}

AVX512 [[gnu::noinline]] std::uint32_t CleanChunksAvx512(std::uint32_t r, std::uint32_t q,
                                                         std::uint32_t chunks) {
  __m512i z0 = WideResidues(r, q);
  __m512i z1 = WideResidues(r - 32 * q, q);
  __m512i z2 = WideResidues(r - 64 * q, q);
  __m512i z3 = WideResidues(r - 96 * q, q);
  __m512i z4 = WideResidues(r - 128 * q, q);
  __m512i z5 = WideResidues(r - 160 * q, q);
  __m512i z6 = WideResidues(r - 192 * q, q);
  __m512i z7 = WideResidues(r - 224 * q, q);
  const __m512i step = _mm512_set1_epi16(static_cast<std::int16_t>((q * 256) & 0xFFFFU));
  const __m512i zero = _mm512_set1_epi16(INT16_MIN);
  __m512i smallest = _mm512_set1_epi16(INT16_MAX);
  for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
    for (int i = 0; i < 2; ++i) {
      const __m512i a = _mm512_min_epi16(_mm512_min_epi16(z0, z1), _mm512_min_epi16(z2, z3));
      const __m512i b = _mm512_min_epi16(_mm512_min_epi16(z4, z5), _mm512_min_epi16(z6, z7));
      smallest = _mm512_min_epi16(smallest, _mm512_min_epi16(a, b));
      z0 = _mm512_sub_epi16(z0, step);
      z1 = _mm512_sub_epi16(z1, step);
      z2 = _mm512_sub_epi16(z2, step);
      z3 = _mm512_sub_epi16(z3, step);
      z4 = _mm512_sub_epi16(z4, step);
      z5 = _mm512_sub_epi16(z5, step);
      z6 = _mm512_sub_epi16(z6, step);
      z7 = _mm512_sub_epi16(z7, step);
    }
    if (_mm512_cmpeq_epi16_mask(smallest, zero) != 0) return chunk;
  }
  return chunks;
}

// The 8 lanes' counts and sums of divisors, added.
AVX2 Divisors SumOfLanes(__m256i counts, __m256i sums) {
  alignas(32) std::uint32_t count_lanes[8];
  alignas(32) std::uint32_t sum_lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(count_lanes), counts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sum_lanes), sums);
  Divisors scan;
  for (int lane = 0; lane < 8; ++lane) scan = scan + Divisors{count_lanes[lane], sum_lanes[lane]};
  return scan;
}

// Exact 32-bit remainders n - q*b from first to last, 8 at a time: both kernels' rescans, which
// are rare.
AVX2 Divisors Exactly(std::uint32_t n, std::uint32_t q, std::uint32_t first, std::uint32_t last) {
  __m256i b = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(first)),
                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i r =
      _mm256_sub_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(n)),
                       _mm256_mullo_epi32(b, _mm256_set1_epi32(static_cast<std::int32_t>(q))));
  const __m256i step = _mm256_set1_epi32(static_cast<std::int32_t>(q * 8));
  __m256i counts = _mm256_setzero_si256();
  __m256i sums = _mm256_setzero_si256();
  const std::uint32_t vectors = (last - first + 1) / 8;
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const __m256i hit = _mm256_cmpeq_epi32(r, _mm256_setzero_si256());
    counts = _mm256_sub_epi32(counts, hit);
    sums = _mm256_add_epi32(sums, _mm256_and_si256(hit, b));
    r = _mm256_sub_epi32(r, step);
    b = _mm256_add_epi32(b, _mm256_set1_epi32(8));
  }
  Divisors scan = SumOfLanes(counts, sums);
  for (std::uint32_t c = first + vectors * 8; c <= last; ++c) {
    if (n - q * c == 0) scan = scan + Divisors{1, c};
  }
  return scan;
}

// One run of the quotient q, stepped on the remainders over the powers of two n and q share.
template <CleanChunks kCleanChunks, std::uint32_t kChunk>
AVX2 Divisors Run(std::uint32_t n, std::uint32_t q, std::uint32_t first, std::uint32_t last) {
  const int twos = std::countr_zero(n | q);
  const std::uint32_t chunks = (last - first) / kChunk + 1;
  Divisors scan;
  for (std::uint32_t done = 0; done < chunks; ++done) {
    done +=
        kCleanChunks((n >> twos) - (q >> twos) * (first + done * kChunk), q >> twos, chunks - done);
    if (done == chunks) break;
    const std::uint32_t from = first + done * kChunk;
    scan = scan + Exactly(n, q, from, std::min(last, from + kChunk - 1));
  }
  return scan;
}

template <CleanChunks kCleanChunks, std::uint32_t kChunk>
AVX2 Divisors Steps(std::uint32_t n, std::uint32_t first, std::uint32_t last) {
  Divisors scan;
  for (std::uint32_t b = first; b <= last;) {
    const std::uint32_t q = n / b;
    const std::uint32_t end = std::min(n / q, last);
    scan = scan + Run<kCleanChunks, kChunk>(n, q, b, end);
    b = end + 1;
  }
  return scan;
}

// The yardsticks' own divider, so that they share no code with the rows they judge: n % b below
// 4096, and from there a quotient estimated in single precision and rounded, whose remainder,
// exact in integers, is 0 exactly where b divides n (the argument stands in the shipped
// scan's source, trial/vector_scans.inc).
constexpr std::uint32_t kDividedFrom = 4096;

Divisors DividePlainly(std::uint32_t n, std::uint32_t first, std::uint32_t last) {
  Divisors scan;
  for (std::uint32_t b = first; b <= last; ++b) {
    if (n % b == 0) scan = scan + Divisors{1, b};
  }
  return scan;
}

// Divides the candidates first.. of `vectors` whole vectors of 8, from kDividedFrom on.
AVX2 Divisors DivideAvx2(std::uint32_t n, std::uint32_t first, std::uint32_t vectors) {
  const __m256 n_estimate = _mm256_set1_ps(static_cast<float>(n));
  const __m256i n_lanes = _mm256_set1_epi32(static_cast<std::int32_t>(n));
  __m256i b = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(first)),
                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i counts = _mm256_setzero_si256();
  __m256i sums = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const __m256 quotients = _mm256_div_ps(n_estimate, _mm256_cvtepi32_ps(b));
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(quotients, _mm256_set1_ps(0.5F)));
    const __m256i hit = _mm256_cmpeq_epi32(_mm256_sub_epi32(n_lanes, _mm256_mullo_epi32(q, b)),
                                           _mm256_setzero_si256());
    counts = _mm256_sub_epi32(counts, hit);
    sums = _mm256_add_epi32(sums, _mm256_and_si256(hit, b));
    b = _mm256_add_epi32(b, _mm256_set1_epi32(8));
  }
  return SumOfLanes(counts, sums);
}

// The same, in whole vectors of 16, the count and the sum added under the comparison's mask.
AVX512 Divisors DivideAvx512(std::uint32_t n, std::uint32_t first, std::uint32_t vectors) {
  const __m512 n_estimate = _mm512_set1_ps(static_cast<float>(n));
  const __m512i n_lanes = _mm512_set1_epi32(static_cast<std::int32_t>(n));
  __m512i b =
      _mm512_add_epi32(_mm512_set1_epi32(static_cast<std::int32_t>(first)),
                       _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  __m512i counts = _mm512_setzero_si512();
  __m512i sums = _mm512_setzero_si512();
  // The conversions under a full mask, which the compiler drops: unmasked, GCC 12 warns of the
  // undefined vector behind them.
  constexpr __mmask16 kEveryLane = 0xFFFF;
#pragma GCC unroll 4
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const __m512 quotients =
        _mm512_div_ps(n_estimate, _mm512_mask_cvtepi32_ps(_mm512_setzero_ps(), kEveryLane, b));
    const __m512i q = _mm512_mask_cvttps_epi32(_mm512_setzero_si512(), kEveryLane,
                                               _mm512_add_ps(quotients, _mm512_set1_ps(0.5F)));
    const __mmask16 hit = _mm512_cmpeq_epi32_mask(n_lanes, _mm512_mullo_epi32(q, b));
    counts = _mm512_mask_add_epi32(counts, hit, counts, _mm512_set1_epi32(1));
    sums = _mm512_mask_add_epi32(sums, hit, sums, b);
    b = _mm512_add_epi32(b, _mm512_set1_epi32(16));
  }
  alignas(64) std::uint32_t count_lanes[16];
  alignas(64) std::uint32_t sum_lanes[16];
  _mm512_store_si512(count_lanes, counts);
  _mm512_store_si512(sum_lanes, sums);
  Divisors scan;
  for (int lane = 0; lane < 16; ++lane) scan = scan + Divisors{count_lanes[lane], sum_lanes[lane]};
  return scan;
}

using DivideVectors = Divisors (*)(std::uint32_t n, std::uint32_t first, std::uint32_t vectors);

// The candidates first..last: n % b below kDividedFrom, whole vectors of kLanes from there, and
// n % b for the few that fill none.
template <DivideVectors kDivideVectors, std::uint32_t kLanes>
Divisors Divide(std::uint32_t n, std::uint32_t first, std::uint32_t last) {
  if (first > last) return {};
  const std::uint32_t divided_from = std::max(first, kDividedFrom);
  Divisors scan = DividePlainly(n, first, std::min(last, divided_from - 1));
  if (divided_from > last) return scan;
  const std::uint32_t vectors = (last - divided_from + 1) / kLanes;
  scan = scan + kDivideVectors(n, divided_from, vectors);
  return scan + DividePlainly(n, divided_from + vectors * kLanes, last);
}

// The division below the steps, which start where runs of one quotient span at least about
// 128 candidates: from sqrt(128 n) on.
template <DivideVectors kDivideVectors, std::uint32_t kLanes, CleanChunks kCleanChunks,
          std::uint32_t kChunk>
Divisors Scan(std::int32_t signed_n, std::int32_t signed_first, std::int32_t signed_last) {
  const auto n = static_cast<std::uint32_t>(signed_n);
  const auto first = static_cast<std::uint32_t>(signed_first);
  const auto last = static_cast<std::uint32_t>(signed_last);
  const auto stepped_from =
      std::max(first, static_cast<std::uint32_t>(std::sqrt(128.0 * static_cast<double>(n))));
  Divisors scan = Divide<kDivideVectors, kLanes>(n, first, std::min(last, stepped_from - 1));
  if (stepped_from <= last) scan = scan + Steps<kCleanChunks, kChunk>(n, stepped_from, last);
  return scan;
}

bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }
bool RunsAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

constexpr Yardstick kYardsticks[] = {
    {.path = trial::ScanPath::Avx512,
     .name = "yardstick_avx512",
     .processor_runs = RunsAvx512,
     .scan = Scan<DivideAvx512, 16, CleanChunksAvx512, kAvx512Chunk>},
    {.path = trial::ScanPath::Avx2,
     .name = "yardstick_avx2",
     .processor_runs = RunsAvx2,
     .scan = Scan<DivideAvx2, 8, CleanChunksAvx2, kAvx2Chunk>},
};

}  // namespace

std::span<const Yardstick> Yardsticks() { return kYardsticks; }

}  // namespace bench

#else  // no yardstick for other processors

namespace bench {

std::span<const Yardstick> Yardsticks() { return {}; }

}  // namespace bench

#endif
