// The vector scans of x86 processors: one source, compiled for each instruction set and chosen
// at run time, so the binaries need nothing beyond the processor family's baseline.
#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"
#include "trial/target_region.h"
#include "trial/vector_scans_needs.h"
#include "trial/x86_features.h"

namespace trial {
namespace {

constexpr bool k64BitCode = sizeof(void*) == 8;

// x86-64 has 16 vector registers, 32-bit x86 8: the remainders in flight, their step, the
// chunk's minimum and the minima's tree must all fit, or the kernel spills. The fastest that
// fit, by scan_benchmark's whole ranges with each value tried (HACKING.md, "What chose the
// constants").
constexpr int kSse2AndAvx2VectorsInFlight = k64BitCode ? 8 : 4;
constexpr int kSse2AndAvx2StepsPerChunk = 4;

namespace sse2 {
BEGIN_TARGET("sse2")
struct Set : Shape<16, kSse2AndAvx2VectorsInFlight, kSse2AndAvx2StepsPerChunk> {
  static bool AnyLaneEqual(auto a, auto b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16((__m128i)a, (__m128i)b)) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace sse2

namespace avx2 {
BEGIN_TARGET("avx2")
struct Set : Shape<32, kSse2AndAvx2VectorsInFlight, kSse2AndAvx2StepsPerChunk> {
  static bool AnyLaneEqual(auto a, auto b) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi16((__m256i)a, (__m256i)b)) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx2

// 32 vector registers in x86-64 code: 16 in flight and 1 step chunk 512 candidates, as AVX2's
// do, in 32 operations (16 subtractions, 15 minima and the chunk's test), the fastest shape that
// does not spill. 32-bit code has 8 registers: 4 in flight, as with AVX2, and 4 steps, which
// stay a loop. Chosen by scan_benchmark's whole ranges with each shape tried (HACKING.md, "What
// chose the constants").
constexpr int kAvx512VectorsInFlight = k64BitCode ? 16 : 4;
constexpr int kAvx512StepsPerChunk = k64BitCode ? 1 : 4;

namespace avx512 {
BEGIN_TARGET("avx512f,avx512bw,avx512vl")
struct Set : Shape<64, kAvx512VectorsInFlight, kAvx512StepsPerChunk> {
  // The comparison goes to a mask register, tested there.
  static bool AnyLaneEqual(auto a, auto b) {
    return _mm512_cmpeq_epi16_mask((__m512i)a, (__m512i)b) != 0;
  }
};
#include "vector_scans.inc"  // NOLINT(readability-duplicate-include): once for each set
END_TARGET()
}  // namespace avx512

// The processor is asked only when a scan is long enough to need vectors. The compiler's own
// detection (__builtin_cpu_supports) asks at every start, with a dozen CPUIDs, which a virtual
// machine answers slowly (HACKING.md, "What chose the constants").
struct CpuidRegisters {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters Cpuid(std::uint32_t leaf) {
  CpuidRegisters found;
  __cpuid_count(leaf, 0, found.eax, found.ebx, found.ecx, found.edx);
  return found;
}

std::uint64_t SavedRegisterStates() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// The register states the system saves for each thread (XCR0): without them, no instruction
// that uses those registers may run.
constexpr std::uint64_t kSseAndAvxStates = 0x6;      // the XMM and YMM registers
constexpr std::uint64_t kAvx512States = 0xE0 | 0x6;  // and the opmask and ZMM registers

bool Has(std::uint32_t bits, std::uint32_t wanted) { return (bits & wanted) == wanted; }

// AVX's registers usable: the processor has AVX and the system saves its states.
bool RunsAvx(const X86Features& features, std::uint64_t states) {
  const auto avx_saved = static_cast<std::uint32_t>(bit_OSXSAVE | bit_AVX);
  return features.highest_leaf >= 1 && Has(features.leaf1_ecx, avx_saved) &&
         (features.saved_states & states) == states;
}

bool HasLeaf7(const X86Features& features, std::uint32_t wanted) {
  return features.highest_leaf >= 7 && Has(features.leaf7_ebx, wanted);
}

bool RunsSse2() { return X86Runs(ScanPath::Sse2, ReadX86Features()); }
bool RunsAvx2() { return X86Runs(ScanPath::Avx2, ReadX86Features()); }
bool RunsAvx512() { return X86Runs(ScanPath::Avx512, ReadX86Features()); }

// In the order of preference: the widest vectors the processor runs.
constexpr CompiledPath kCompiledPaths[] = {
    VectorSetPath<avx512::ScanByDivision, avx512::ScanBySteps>(ScanPath::Avx512, RunsAvx512),
    VectorSetPath<avx2::ScanByDivision, avx2::ScanBySteps>(ScanPath::Avx2, RunsAvx2),
    VectorSetPath<sse2::ScanByDivision, sse2::ScanBySteps>(ScanPath::Sse2, RunsSse2),
    kScalarStepsPath,
    kPlainPath,
};

}  // namespace

X86Features ReadX86Features() {
  X86Features features;
  // Every x86-64 processor has CPUID; a 32-bit one is asked first whether it has.
  features.highest_leaf =
      k64BitCode ? Cpuid(0).eax : static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
  if (features.highest_leaf >= 1) {
    const CpuidRegisters leaf1 = Cpuid(1);
    features.leaf1_ecx = leaf1.ecx;
    features.leaf1_edx = leaf1.edx;
    if ((leaf1.ecx & bit_OSXSAVE) != 0) features.saved_states = SavedRegisterStates();
  }
  if (features.highest_leaf >= 7) features.leaf7_ebx = Cpuid(7).ebx;
  return features;
}

bool X86Runs(ScanPath path, const X86Features& features) {
  switch (path) {
    case ScanPath::Plain:
    case ScanPath::ScalarSteps: return true;
    case ScanPath::Sse2:  // every x86-64 processor has SSE2
      return k64BitCode || (features.highest_leaf >= 1 && Has(features.leaf1_edx, bit_SSE2));
    case ScanPath::Avx2: return RunsAvx(features, kSseAndAvxStates) && HasLeaf7(features, bit_AVX2);
    case ScanPath::Avx512:
      return RunsAvx(features, kAvx512States) &&
             HasLeaf7(features,
                      static_cast<std::uint32_t>(bit_AVX512F | bit_AVX512BW) | bit_AVX512VL);
    default: return false;
  }
}

ScanPath X86PathFor(const X86Features& features) {
  for (const CompiledPath& row : kCompiledPaths) {
    if (X86Runs(row.path, features)) return row.path;
  }
  return ScanPath::Plain;
}

namespace {

// The processor asked once, each row's needs read from its answer.
ScanPath ChooseByTheFeatures(std::span<const CompiledPath> /*rows*/) {
  return X86PathFor(ReadX86Features());
}

constexpr FamilyTable kTable = {.rows = kCompiledPaths, .choose = ChooseByTheFeatures};

}  // namespace

const FamilyTable& ThisBuildsTable() { return kTable; }

}  // namespace trial
