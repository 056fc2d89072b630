#include "console/pending_io_code.h"

namespace console {
namespace {

// What the last failing console operation of this thread left, until an IoCheck takes it.
thread_local IoError pending_io_error;

}  // namespace

void SetPendingIoCode(std::int32_t code) { pending_io_error = {code, IoCodeOrigin::Library}; }

void SetPendingPlatformError(std::int32_t error) {
  pending_io_error = {error, IoCodeOrigin::Platform};
}

std::int32_t PendingIoCode() { return pending_io_error.code; }

IoError TakePendingIoError() {
  const IoError error = pending_io_error;
  pending_io_error = {};
  return error;
}

}  // namespace console
