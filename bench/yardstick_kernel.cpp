#include "yardstick_kernel.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

using trial::DivisorScan;

// The attribute on each function, not a compiler option for the whole file: no AVX2 code may
// reach inline functions that other files share.
#define YARDSTICK [[gnu::target("avx2")]]  // NOLINT(cppcoreguidelines-macro-usage)

constexpr std::uint32_t kChunk = 4 * 8 * 16;  // 4 steps of 8 vectors of 16 words

// The 16 residues from the candidate with remainder r on, top bits flipped.
YARDSTICK inline __m256i Residues(std::uint32_t r, std::uint32_t q) {
  const __m256i offsets = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i first = _mm256_set1_epi16(static_cast<std::int16_t>((r ^ 0x8000U) & 0xFFFFU));
  return _mm256_sub_epi16(
      first, _mm256_mullo_epi16(offsets, _mm256_set1_epi16(static_cast<std::int16_t>(q))));
}

// Chunks without a residue at 0 from the one whose first remainder is r on.
YARDSTICK [[gnu::noinline]] std::uint32_t CleanChunks(std::uint32_t r, std::uint32_t q,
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

// Exact 32-bit remainders n - q*b from first to last, 8 at a time.
YARDSTICK DivisorScan Exactly(std::uint32_t n, std::uint32_t q, std::uint32_t first,
                              std::uint32_t last) {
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
  alignas(32) std::uint32_t count_lanes[8];
  alignas(32) std::uint32_t sum_lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(count_lanes), counts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sum_lanes), sums);
  DivisorScan scan;
  for (int lane = 0; lane < 8; ++lane)
    scan = scan + DivisorScan{count_lanes[lane], sum_lanes[lane]};
  for (std::uint32_t c = first + vectors * 8; c <= last; ++c) {
    if (n - q * c == 0) scan = scan + DivisorScan{1, c};
  }
  return scan;
}

YARDSTICK DivisorScan Run(std::uint32_t n, std::uint32_t q, std::uint32_t first,
                          std::uint32_t last) {
  const std::uint32_t chunks = (last - first) / kChunk + 1;
  DivisorScan scan;
  for (std::uint32_t done = 0; done < chunks; ++done) {
    done += CleanChunks(n - q * (first + done * kChunk), q, chunks - done);
    if (done == chunks) break;
    const std::uint32_t from = first + done * kChunk;
    scan = scan + Exactly(n, q, from, std::min(last, from + kChunk - 1));
  }
  return scan;
}

YARDSTICK DivisorScan Steps(std::uint32_t n, std::uint32_t first, std::uint32_t last) {
  DivisorScan scan;
  for (std::uint32_t b = first; b <= last;) {
    const std::uint32_t q = n / b;
    const std::uint32_t end = std::min(n / q, last);
    scan = scan + Run(n, q, b, end);
    b = end + 1;
  }
  return scan;
}

}  // namespace

bool YardstickRuns() { return __builtin_cpu_supports("avx2"); }

DivisorScan YardstickScan(std::int32_t n, std::int32_t first, std::int32_t last) {
  // Steps where runs of one quotient span at least about 128 candidates: from sqrt(128 n) on.
  const auto stepped_from =
      std::max(first, static_cast<std::int32_t>(std::sqrt(128.0 * static_cast<double>(n))));
  DivisorScan scan;
  for (const trial::CompiledPath& path : trial::CompiledPaths()) {
    if (path.path == trial::ScanPath::Avx2) {
      scan = path.division_scan(n, first, std::min(last, stepped_from - 1));
    }
  }
  if (stepped_from <= last) {
    scan = scan + Steps(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(stepped_from),
                        static_cast<std::uint32_t>(last));
  }
  return scan;
}

}  // namespace bench

#else  // no yardstick for other processors

namespace bench {

bool YardstickRuns() { return false; }

trial::DivisorScan YardstickScan(std::int32_t n, std::int32_t first, std::int32_t last) {
  return trial::ScanDivisorsPlain(n, first, last);
}

}  // namespace bench

#endif
