// The vector scans of 64-bit ARM processors: NEON is part of their baseline, so its scans are
// compiled with no run-time check.
#include <arm_neon.h>

#include <cstdint>

#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"
#include "trial/vector_scans_needs.h"

namespace trial {
namespace {

namespace neon {
// 32 vector registers: the eight vectors in flight of x86-64's SSE2 and AVX2 kernels fit with
// room to spare.
struct Set : Shape<16, 8, 4> {
  static bool AnyLaneEqual(auto a, auto b) {
    return vmaxvq_u16(vceqq_s16((int16x8_t)a, (int16x8_t)b)) != 0;
  }
};
#include "vector_scans.inc"
}  // namespace neon

}  // namespace

const FamilyTable& ThisBuildsTable() {
  return kOneVectorSetTable<neon::ScanByDivision, neon::ScanBySteps, ScanPath::Neon>;
}

}  // namespace trial
