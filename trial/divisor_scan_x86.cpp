// The vector scans of x86 processors: one source, compiled for each instruction set and chosen
// at run time, so the binaries need nothing beyond the processor family's baseline.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "divisor_scan_lanes.h"
#include "trial/divisor_scan.h"

namespace trial {
namespace {

constexpr std::array kCompiledPaths = {
    ScanPath::Plain,     ScanPath::Sse2,      ScanPath::Avx2,        ScanPath::Avx512,
    ScanPath::Sse2Mixed, ScanPath::Avx2Mixed, ScanPath::Avx512Mixed,
};

// The mixed scans. A quotient q of n by b decides whether b divides n, as in the reference scan,
// whenever |q' - n/b| < 1/2 for the estimate q' that q is rounded from (to nearest): when b
// divides n, q is then n/b exactly; when it does not, |q - n/b| < 1, so the true n - q*b lies
// strictly between -b and b and is not 0 modulo 2^32 either. Three estimates keep within that:
//
// - Division: q' = fl(fl(n) / fl(b)), within 0.1 of n/b as shown above.
// - A reciprocal estimate r of 1/fl(b), from the instruction set's approximation, whose relative
//   error is part of its contract: at most 1.5 * 2^-12 for RCPPS (SSE and AVX), less than 2^-14
//   for VRCP14PS (AVX-512).
//   - Alone, for n/b <= kMaxEstimatedQuotient: q' = fl(fl(n) * r) has a relative error of at most
//     1.5 * 2^-12 + 3.001 * 2^-24 < 3.67e-4 (the estimate's and three roundings), so
//     |q' - n/b| < 1024 * 3.67e-4 < 0.38 for RCPPS with quotients up to 1024, and
//     < 4096 * 6.12e-5 < 0.26 for VRCP14PS with quotients up to 4096.
//   - Refined by one Newton step, for any b >= 4096 (n/b < 2^19): q0 = fl(fl(n) * r), then the
//     residual e = fl(fl(n) - q0 * fl(b)) and q' = fl(q0 + e * r). Write r = (1 + s)/fl(b) and
//     q0 = (fl(n)/fl(b)) * (1 + h), with |s| <= 1.5 * 2^-12 and |h| <= |s| + 2^-24 + |s| 2^-24.
//     With fused multiply-adds, e = -fl(n) * h * (1 + d) and q0 + e * r =
//     (fl(n)/fl(b)) * (1 - h * (s + d + s d)), |d| <= 2^-24: a relative error of at most
//     (1.5 * 2^-12 + 2^-24)^2 * 1.001 < 2.26 * 2^-24. Rounding q' adds 2^-24, and fl(n)/fl(b)
//     lies within 2.001 * 2^-24 of n/b, in all less than 5.3 * 2^-24 < 3.2e-7: |q' - n/b| <
//     2^19 * 3.2e-7 < 0.17. Without them (SSE2), the product q0 * fl(b) and e * r are rounded
//     too: e = -fl(n) * (h + p + h p), |p| <= 2^-24 (the difference itself is exact, as q0 *
//     fl(b) lies within a factor 2 of fl(n)), which adds 2^-24 and one more rounding to the
//     bound: less than 7.3 * 2^-24 < 4.4e-7, and |q' - n/b| < 0.23.
//
// Every candidate gets one of these tests of its own, chosen by where it lies in the range; all
// use the processor's default rounding to nearest, which the programs never change.

// Where a candidate lies: how its estimate is made.
enum class Region {
  Refined,    // 4096 <= b, with n/b above the largest quotient a bare estimate keeps within 1/2
  Estimated,  // n/b <= kMaxEstimatedQuotient
};

// How a block of vectors is shared between the divider and the estimates, as measured on an AMD
// Zen 3: the divider takes one vector in four where a bare estimate is cheap, two in five where
// the estimate needs its Newton step.
template <Region kRegion>
struct Mix {
  static constexpr int kDivided = kRegion == Region::Estimated ? 1 : 2;
  static constexpr int kEstimated = 3;
  static constexpr int kVectors = kDivided + kEstimated;
};

// Scans whole blocks of Mix<kRegion>::kVectors vectors from first on.
using BlockScan = DivisorScan (*)(std::int32_t n, std::int32_t first, std::uint32_t blocks);

// One instruction set's mixed scan of a range within one region: whole blocks, then the plain
// scan for the few candidates that fill none.
template <int kLanes, Region kRegion, ScanTally kTally>
DivisorScan ScanRegion(std::int32_t n, std::int32_t first, std::int32_t last, BlockScan blocks) {
  if (first > last) return {};
  constexpr auto kBlockSize = static_cast<std::uint32_t>(kLanes * Mix<kRegion>::kVectors);
  const std::uint32_t count = static_cast<std::uint32_t>(last - first + 1) / kBlockSize;
  const auto rest = first + static_cast<std::int32_t>(count * kBlockSize);
  return blocks(n, first, count) + Tallied(ScanDivisorsPlain(n, rest, last), kTally);
}

// A mixed scan of candidates from 4096 on: refined estimates, then bare ones from the first b
// with n/b <= the largest quotient that the instruction set's bare estimate decides.
template <int kLanes, ScanTally kTally>
DivisorScan ScanMixedRange(std::int32_t n, std::int32_t first, std::int32_t last,
                           std::int32_t max_estimated_quotient, BlockScan refined,
                           BlockScan estimated) {
  const std::int32_t estimated_from =
      n / max_estimated_quotient + (n % max_estimated_quotient != 0 ? 1 : 0);
  const std::int32_t split = std::max(first, estimated_from);
  return ScanRegion<kLanes, Region::Refined, kTally>(n, first, std::min(last, split - 1), refined) +
         ScanRegion<kLanes, Region::Estimated, kTally>(n, split, last, estimated);
}

// Each instruction set's mixed scan: its own operations, and the kernel of
// divisor_scan_mixed.inc, all compiled for that set alone (GCC's and clang's ways of saying so).
// NOLINTBEGIN(cppcoreguidelines-macro-usage): a pragma's text can only be made by a macro
#define SCAN_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define BEGIN_TARGET(set) \
  SCAN_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define END_TARGET() SCAN_PRAGMA(clang attribute pop)
#else
#define BEGIN_TARGET(set) SCAN_PRAGMA(GCC push_options) SCAN_PRAGMA(GCC target(set))
#define END_TARGET() SCAN_PRAGMA(GCC pop_options)
#endif
// NOLINTEND(cppcoreguidelines-macro-usage)
namespace sse2 {
BEGIN_TARGET("sse2")
struct Set {
  static constexpr int kLanes = 4;
  static constexpr std::int32_t kMaxEstimatedQuotient = 1024;
  using Float = Lanes<kLanes>::Float;
  using Signed = Lanes<kLanes>::Signed;
  static Float Reciprocal(Float b) { return (Float)_mm_rcp_ps((__m128)b); }
  // No fused multiply-add: the products are rounded, as the argument allows.
  static Float Refined(Float q0, Float n, Float b, Float r) { return q0 + (n - q0 * b) * r; }
  static Signed Nearest(Float q) { return (Signed)_mm_cvtps_epi32((__m128)q); }
};
#include "divisor_scan_mixed.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace sse2

namespace avx2 {
BEGIN_TARGET("avx2,fma")
struct Set {
  static constexpr int kLanes = 8;
  static constexpr std::int32_t kMaxEstimatedQuotient = 1024;
  using Float = Lanes<kLanes>::Float;
  using Signed = Lanes<kLanes>::Signed;
  static Float Reciprocal(Float b) { return (Float)_mm256_rcp_ps((__m256)b); }
  static Float Refined(Float q0, Float n, Float b, Float r) {
    const __m256 residual = _mm256_fnmadd_ps((__m256)q0, (__m256)b, (__m256)n);
    return (Float)_mm256_fmadd_ps(residual, (__m256)r, (__m256)q0);
  }
  static Signed Nearest(Float q) { return (Signed)_mm256_cvtps_epi32((__m256)q); }
};
#include "divisor_scan_mixed.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx2

namespace avx512 {
BEGIN_TARGET("avx512f")
struct Set {
  static constexpr int kLanes = 16;
  static constexpr std::int32_t kMaxEstimatedQuotient = 4096;
  using Float = Lanes<kLanes>::Float;
  using Signed = Lanes<kLanes>::Signed;
  // The zero-masked forms with every lane selected: the plain ones leave their source undefined.
  static constexpr __mmask16 kAllLanes = 0xFFFF;
  static Float Reciprocal(Float b) { return (Float)_mm512_maskz_rcp14_ps(kAllLanes, (__m512)b); }
  static Float Refined(Float q0, Float n, Float b, Float r) {
    const __m512 residual = _mm512_fnmadd_ps((__m512)q0, (__m512)b, (__m512)n);
    return (Float)_mm512_fmadd_ps(residual, (__m512)r, (__m512)q0);
  }
  static Signed Nearest(Float q) { return (Signed)_mm512_maskz_cvtps_epi32(kAllLanes, (__m512)q); }
};
#include "divisor_scan_mixed.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx512

template <class Set, ScanTally kTally>
DivisorScan ScanMixedWith(std::int32_t n, std::int32_t first, std::int32_t last,
                          DivisorScan (*refined)(std::int32_t, std::int32_t, std::uint32_t),
                          DivisorScan (*estimated)(std::int32_t, std::int32_t, std::uint32_t)) {
  return ScanMixedRange<Set::kLanes, kTally>(n, first, last, Set::kMaxEstimatedQuotient, refined,
                                             estimated);
}

template <ScanTally kTally>
DivisorScan ScanMixed(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last) {
  switch (path) {
    case ScanPath::Sse2Mixed:
      return ScanMixedWith<sse2::Set, kTally>(n, first, last,
                                              sse2::ScanBlocks<Region::Refined, kTally>,
                                              sse2::ScanBlocks<Region::Estimated, kTally>);
    case ScanPath::Avx2Mixed:
      return ScanMixedWith<avx2::Set, kTally>(n, first, last,
                                              avx2::ScanBlocks<Region::Refined, kTally>,
                                              avx2::ScanBlocks<Region::Estimated, kTally>);
    case ScanPath::Avx512Mixed:
      return ScanMixedWith<avx512::Set, kTally>(n, first, last,
                                                avx512::ScanBlocks<Region::Refined, kTally>,
                                                avx512::ScanBlocks<Region::Estimated, kTally>);
    default: return {};
  }
}

[[gnu::target("sse2")]] DivisorScan ScanVectorsSse2(std::int32_t n, std::int32_t first,
                                                    std::uint32_t vectors) {
  return ScanLanes<4>(n, first, vectors);
}

[[gnu::target("avx2")]] DivisorScan ScanVectorsAvx2(std::int32_t n, std::int32_t first,
                                                    std::uint32_t vectors) {
  return ScanLanes<8>(n, first, vectors);
}

[[gnu::target("avx512f")]] DivisorScan ScanVectorsAvx512(std::int32_t n, std::int32_t first,
                                                         std::uint32_t vectors) {
  return ScanLanes<16>(n, first, vectors);
}

std::uint32_t LanesOf(ScanPath path) {
  switch (path) {
    case ScanPath::Sse2: return 4;
    case ScanPath::Avx2: return 8;
    case ScanPath::Avx512: return 16;
    default: return 1;
  }
}

DivisorScan ScanVectors(ScanPath path, std::int32_t n, std::int32_t first, std::uint32_t vectors) {
  switch (path) {
    case ScanPath::Sse2: return ScanVectorsSse2(n, first, vectors);
    case ScanPath::Avx2: return ScanVectorsAvx2(n, first, vectors);
    case ScanPath::Avx512: return ScanVectorsAvx512(n, first, vectors);
    default: return {};
  }
}

// The reference scan of candidates from 4096 on: whole vectors, then the plain scan.
DivisorScan ScanDividedRange(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last) {
  const std::uint32_t lanes = LanesOf(path);
  const std::uint32_t vectors = static_cast<std::uint32_t>(last - first + 1) / lanes;
  const auto rest = first + static_cast<std::int32_t>(vectors * lanes);
  return ScanVectors(path, n, first, vectors) + ScanDivisorsPlain(n, rest, last);
}

bool IsMixed(ScanPath path) {
  return path == ScanPath::Sse2Mixed || path == ScanPath::Avx2Mixed ||
         path == ScanPath::Avx512Mixed;
}

}  // namespace

std::span<const ScanPath> CompiledPaths() { return kCompiledPaths; }

bool ProcessorRuns(ScanPath path) {
  switch (path) {
    case ScanPath::Plain: return true;
    case ScanPath::Sse2:
    case ScanPath::Sse2Mixed: return __builtin_cpu_supports("sse2");
    case ScanPath::Avx2: return __builtin_cpu_supports("avx2");
    case ScanPath::Avx2Mixed:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case ScanPath::Avx512:
    case ScanPath::Avx512Mixed: return __builtin_cpu_supports("avx512f");
    case ScanPath::Neon: return false;
  }
  return false;
}

// The mixed 256-bit scan where the processor has it: measured fastest on Zen 3, and 512-bit
// work gained nothing over it where the divider bounds both. Then the mixed 128-bit scan.
ScanPath ChosenPath() {
  for (const ScanPath path : {ScanPath::Avx2Mixed, ScanPath::Sse2Mixed}) {
    if (ProcessorRuns(path)) return path;
  }
  return ScanPath::Plain;
}

DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last,
                             ScanTally tally) {
  if (path == ScanPath::Plain) return Tallied(ScanDivisorsPlain(n, first, last), tally);
  // The plain scan takes the candidates below the vector range.
  const DivisorScan below =
      Tallied(ScanDivisorsPlain(n, first, std::min(last, kVectorScanFrom - 1)), tally);
  const std::int32_t start = std::max(first, kVectorScanFrom);
  if (start > last) return below;
  if (!IsMixed(path)) return below + Tallied(ScanDividedRange(path, n, start, last), tally);
  switch (tally) {
    case ScanTally::Count: return below + ScanMixed<ScanTally::Count>(path, n, start, last);
    case ScanTally::Sum: return below + ScanMixed<ScanTally::Sum>(path, n, start, last);
    case ScanTally::CountAndSum: break;
  }
  return below + ScanMixed<ScanTally::CountAndSum>(path, n, start, last);
}

}  // namespace trial
