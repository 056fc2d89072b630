// The vector scans of x86 processors: one source, compiled for each instruction set and chosen
// at run time, so the binaries need nothing beyond the processor family's baseline.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "scan_regions.h"
#include "trial/divisor_scan.h"

namespace trial {
namespace {

// Each instruction set's scans: vector_scans.inc compiled for that set alone (GCC's and
// clang's ways of saying so).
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

constexpr bool k64BitCode = sizeof(void*) == 8;

// x86-64 has 16 vector registers, 32-bit x86 8: the remainders in flight, their step, the
// running minimum and the minima's tree must all fit, or the kernel spills. Measured on Zen 3:
// of 4, 6, 8, 10 and 12 in flight, 8 is the fastest on x86-64 (0.0118 ns a candidate against
// 0.0132 for 4); in 32-bit code 4 and 5 are alike, 3 is slower and 6 spills (twice the time).
// Steps per chunk, on Zen 3: 4 steps 0.0111 ns a candidate, 2 steps 0.0140, 8 steps 0.0119.
constexpr int kSse2AndAvx2VectorsInFlight = k64BitCode ? 8 : 4;
constexpr int kSse2AndAvx2StepsPerChunk = 4;

namespace sse2 {
BEGIN_TARGET("sse2")
struct Set {
  static constexpr int kVectorBytes = 16;
  static constexpr int kVectorsInFlight = kSse2AndAvx2VectorsInFlight;
  static constexpr int kStepsPerChunk = kSse2AndAvx2StepsPerChunk;
  template <class Vector>
  static bool AnyLaneEqual(Vector a, Vector b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16((__m128i)a, (__m128i)b)) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace sse2

namespace avx2 {
BEGIN_TARGET("avx2")
struct Set {
  static constexpr int kVectorBytes = 32;
  static constexpr int kVectorsInFlight = kSse2AndAvx2VectorsInFlight;
  static constexpr int kStepsPerChunk = kSse2AndAvx2StepsPerChunk;
  template <class Vector>
  static bool AnyLaneEqual(Vector a, Vector b) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi16((__m256i)a, (__m256i)b)) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx2

// 32 vector registers in x86-64 code. Measured on Zen 5, in flight and steps per chunk against
// the AVX2 kernel's time in the same run: 8 and 2 take 0.51 to 0.54 of it (0.0062 ns a
// candidate), 12 and 2, 16 and 1, 12 and 1 alike within the noise, 8 and 4 0.58, 6 and 4 0.60.
// 8 and 2 chunk 512 candidates, as AVX2's do, so a rescan costs no more. GCC unrolls the two
// steps and keeps them in registers; 4 steps unrolled spill (0.59). 32-bit code has 8
// registers: 4 in flight, as with AVX2, and 4 steps, which stay a loop (2 are unrolled, and
// spill). The comparison's constant is then read from the stack once a chunk, as with AVX2.
constexpr int kAvx512VectorsInFlight = k64BitCode ? 8 : 4;
constexpr int kAvx512StepsPerChunk = k64BitCode ? 2 : 4;

namespace avx512 {
BEGIN_TARGET("avx512f,avx512bw,avx512vl")
struct Set {
  static constexpr int kVectorBytes = 64;
  static constexpr int kVectorsInFlight = kAvx512VectorsInFlight;
  static constexpr int kStepsPerChunk = kAvx512StepsPerChunk;
  // The comparison goes to a mask register, tested there.
  template <class Vector>
  static bool AnyLaneEqual(Vector a, Vector b) {
    return _mm512_cmpeq_epi16_mask((__m512i)a, (__m512i)b) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx512

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }
bool RunsAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}

// In the order of preference: the widest vectors the processor runs.
constexpr CompiledPath kCompiledPaths[] = {
    {.path = ScanPath::Avx512,
     .name = "avx512",
     .processor_runs = RunsAvx512,
     .scan = SteppedScan<avx512::ScanByDivision, avx512::ScanBySteps>,
     .division_scan = DivisionScan<avx512::ScanByDivision>},
    {.path = ScanPath::Avx2,
     .name = "avx2",
     .processor_runs = RunsAvx2,
     .scan = SteppedScan<avx2::ScanByDivision, avx2::ScanBySteps>,
     .division_scan = DivisionScan<avx2::ScanByDivision>},
    {.path = ScanPath::Sse2,
     .name = "sse2",
     .processor_runs = RunsSse2,
     .scan = SteppedScan<sse2::ScanByDivision, sse2::ScanBySteps>,
     .division_scan = DivisionScan<sse2::ScanByDivision>},
    kPlainPath,
};

}  // namespace

std::span<const CompiledPath> CompiledPaths() { return kCompiledPaths; }

}  // namespace trial
