// The vector scans of 32-bit ARM processors: NEON is not part of the hard-float baseline, so its
// scans are compiled for it alone and taken where the system says the processor has it.
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

#include <cstdint>

#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"
#include "trial/target_region.h"
#include "trial/vector_scans_needs.h"

namespace trial {
namespace {

// The set as each compiler's target attribute names it, and as the system says the processor
// has it.
#if defined(__clang__)
#define NEON_TARGET "neon"  // NOLINT(cppcoreguidelines-macro-usage): a pragma's operand
#else
#define NEON_TARGET "fpu=neon"  // NOLINT(cppcoreguidelines-macro-usage): a pragma's operand
#endif
bool RunsNeon() { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; }

namespace neon {
BEGIN_TARGET(NEON_TARGET)
// 16 quadword registers, as x86-64 has: its eight vectors in flight and four steps a chunk.
struct Set : Shape<16, 8, 4> {
  // Without a lane-wide maximum (64-bit ARM's), the halves are folded into one doubleword.
  static bool AnyLaneEqual(auto a, auto b) {
    const uint16x8_t equal = vceqq_s16((int16x8_t)a, (int16x8_t)b);
    const uint16x4_t folded = vorr_u16(vget_low_u16(equal), vget_high_u16(equal));
    return vget_lane_u64(vreinterpret_u64_u16(folded), 0) != 0;
  }
};
#include "vector_scans.inc"
END_TARGET()
}  // namespace neon

}  // namespace

const FamilyTable& ThisBuildsTable() {
  return kOneVectorSetTable<neon::ScanByDivision, neon::ScanBySteps, ScanPath::Neon, RunsNeon>;
}

}  // namespace trial
