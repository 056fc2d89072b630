// The vector scans of x86 processors: one source, compiled for each instruction set and chosen
// at run time, so the binaries need nothing beyond the processor family's baseline.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "scan_regions.h"
#include "trial/divisor_scan.h"

namespace trial {
namespace {

// x86-64 has 16 vector registers, 32-bit x86 8: the remainders in flight, their step, the
// running minimum and the minima's tree must all fit, or the kernel spills. Measured on Zen 3:
// of 4, 6, 8, 10 and 12 in flight, 8 is the fastest on x86-64 (0.0118 ns a candidate against
// 0.0132 for 4); in 32-bit code 4 and 5 are alike, 3 is slower and 6 spills (twice the time).
constexpr int kVectorsInFlight = sizeof(void*) == 8 ? 8 : 4;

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

namespace sse2 {
BEGIN_TARGET("sse2")
struct Set {
  static constexpr int kVectorBytes = 16;
  static constexpr int kVectorsInFlight = trial::kVectorsInFlight;
  template <class Mask>
  static bool AnyLane(Mask mask) {
    return _mm_movemask_epi8((__m128i)mask) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace sse2

namespace avx2 {
BEGIN_TARGET("avx2")
struct Set {
  static constexpr int kVectorBytes = 32;
  static constexpr int kVectorsInFlight = trial::kVectorsInFlight;
  template <class Mask>
  static bool AnyLane(Mask mask) {
    return _mm256_movemask_epi8((__m256i)mask) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx2

bool RunsSse2() { return __builtin_cpu_supports("sse2"); }
bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }

// In the order of preference: the widest vectors the processor runs.
constexpr CompiledPath kCompiledPaths[] = {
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
