// The vector scans of z/Architecture processors: the vector facility came with the z13, after
// the baseline, so its scans are compiled for it alone and taken where the system says the
// processor has it and saves its registers.
#include <sys/auxv.h>

#include <cstdint>

#include "trial/divisor_scan.h"
#include "trial/scan_table_rows.h"
#include "trial/target_region.h"
#include "trial/vector_scans_needs.h"

namespace trial {
namespace {

namespace vx {
BEGIN_TARGET("arch=z13")
// 32 vector registers: the eight vectors in flight fit with room to spare. Its lanes are
// tested by the kernel's own fold into 64-bit halves.
struct Set : Shape<16, 8, 4> {};
#include "vector_scans.inc"
END_TARGET()
}  // namespace vx

bool RunsVx() { return (getauxval(AT_HWCAP) & HWCAP_S390_VXRS) != 0; }

}  // namespace

const FamilyTable& ThisBuildsTable() {
  return kOneVectorSetTable<vx::ScanByDivision, vx::ScanBySteps, ScanPath::Vx, RunsVx>;
}

}  // namespace trial
