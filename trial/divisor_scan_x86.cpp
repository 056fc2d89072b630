// The vector scans of x86 processors: one source, compiled for each instruction set and chosen
// at run time, so the binaries need nothing beyond the processor family's baseline.
#include <algorithm>
#include <array>

#include "trial/divisor_scan.h"

namespace trial {
namespace {

constexpr std::array kCompiledPaths = {ScanPath::Plain, ScanPath::Sse2, ScanPath::Avx2,
                                       ScanPath::Avx512};

// Candidates from here on are decided in single precision, as ScanLanes explains.
constexpr std::int32_t kVectorScanFrom = 4096;

template <int kLanes>
struct Lanes {
  // Alias templates drop a dependent vector_size, so these stay typedefs.
  typedef std::uint32_t Unsigned __attribute__((vector_size(4 * kLanes)));  // NOLINT
  typedef std::int32_t Signed __attribute__((vector_size(4 * kLanes)));     // NOLINT
  typedef float Float __attribute__((vector_size(4 * kLanes)));             // NOLINT
};

// Whether b divides n, for 4096 <= b < n < 2^31, decided in single precision:
//
//   The estimate e = fl(fl(n) / fl(b)) carries three roundings of at most 2^-24 each, so
//   |e - n/b| <= (n/b) * 3.001 * 2^-24 < (2^31 / 2^12) * 2^-22.4 < 0.1, and adding 1/2 costs at
//   most 2^-5 more: e <= 2^19 (n/b < 2^19, and rounding may reach it), so the sum lies below
//   2^20, where the unit of single precision is 2^-4. In all the error stays below
//   0.1 + 2^-5 < 1/2, which is what the argument below needs. When b divides n, n/b is an integer
//   k, so e + 1/2 lies strictly between k and k + 1 and truncates to q = k: the remainder n - q*b
//   is exactly 0. When b does not divide n, n - q*b is not 0 for any integer q. It is computed
//   modulo 2^32, but its true value lies between -2^31 and 2^31 (q*b <= n + b), so it is 0 there
//   too only when it is 0 indeed.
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
    case ScanPath::Plain: return 1;
    case ScanPath::Sse2: return 4;
    case ScanPath::Avx2: return 8;
    case ScanPath::Avx512: return 16;
  }
  return 1;
}

DivisorScan ScanVectors(ScanPath path, std::int32_t n, std::int32_t first, std::uint32_t vectors) {
  switch (path) {
    case ScanPath::Sse2: return ScanVectorsSse2(n, first, vectors);
    case ScanPath::Avx2: return ScanVectorsAvx2(n, first, vectors);
    case ScanPath::Avx512: return ScanVectorsAvx512(n, first, vectors);
    case ScanPath::Plain: break;
  }
  return {};
}

}  // namespace

std::span<const ScanPath> CompiledPaths() { return kCompiledPaths; }

bool ProcessorRuns(ScanPath path) {
  switch (path) {
    case ScanPath::Plain: return true;
    case ScanPath::Sse2: return __builtin_cpu_supports("sse2");
    case ScanPath::Avx2: return __builtin_cpu_supports("avx2");
    case ScanPath::Avx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
}

DivisorScan ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last) {
  if (path == ScanPath::Plain) return ScanDivisorsPlain(n, first, last);
  // The plain scan takes the candidates below the vector range and the last few that fill no
  // whole vector.
  DivisorScan scan = ScanDivisorsPlain(n, first, std::min(last, kVectorScanFrom - 1));
  const std::int32_t start = std::max(first, kVectorScanFrom);
  if (start > last) return scan;
  const std::uint32_t lanes = LanesOf(path);
  const std::uint32_t vectors = static_cast<std::uint32_t>(last - start + 1) / lanes;
  const auto rest = start + static_cast<std::int32_t>(vectors * lanes);
  return scan + ScanVectors(path, n, start, vectors) + ScanDivisorsPlain(n, rest, last);
}

}  // namespace trial
