// The vector scans of little-endian 64-bit POWER processors: VSX is part of their baseline
// (POWER8), so its scans are compiled with no run-time check.
#include <cstdint>

#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"
#include "trial/vector_scans_needs.h"

namespace trial {
namespace {

namespace vsx {
// 32 vector registers for integer lanes: the eight vectors in flight fit with room to spare.
// Its lanes are tested by the kernel's own fold into 64-bit halves.
struct Set : Shape<16, 8, 4> {};
#include "vector_scans.inc"
}  // namespace vsx

}  // namespace

const FamilyTable& ThisBuildsTable() {
  return kOneVectorSetTable<vsx::ScanByDivision, vsx::ScanBySteps, ScanPath::Vsx>;
}

}  // namespace trial
