#include "console/io_error_code.h"

namespace console {
namespace {

thread_local std::int32_t pending_io_code = 0;

}  // namespace

void SetPendingIoCode(std::int32_t code) { pending_io_code = code; }

std::int32_t PendingIoCode() { return pending_io_code; }

std::int32_t TakePendingIoCode() {
  const std::int32_t code = pending_io_code;
  pending_io_code = 0;
  return code;
}

}  // namespace console
