// IoCheck, which ends every statement: the pending code, if any, raised as a failure located at
// the check's own return point.
#include <cstdint>

#include "console/console_output.h"
#include "console/console_program.h"
#include "console/failure_report.h"
#include "console/pending_io_code.h"

namespace console {
namespace {

// The instruction address that a return address names. The compiler undoes what a platform
// encodes in it (31-bit s390's addressing-mode bit, say); on 32-bit ARM a call from Thumb code
// returns with the low bit set, which says which instruction set the caller runs and is no part
// of the address (instructions there are two or four bytes long and aligned so).
const void* InstructionAddress(void* return_address) {
  auto address = reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(return_address));
#if defined(__arm__)
  address &= ~std::uintptr_t{1};
#endif
  return reinterpret_cast<const void*>(address);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

// Not inlined: the failure's location is this call's return point in the statement that made it.
[[gnu::noinline]] void IoCheck() {
  if (PendingIoCode() == 0) return;
  RaiseFailure(EInOutError(TakePendingIoError(), InstructionAddress(__builtin_return_address(0))));
}

}  // namespace console
