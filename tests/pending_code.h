// The pending I/O error code as the tests and fuzzers look at it: taken, so that it is 0 again.
#pragma once

#include <cstdint>

#include "console/pending_io_code.h"

namespace console::test {

inline std::int32_t TakePendingIoCode() { return TakePendingIoError().code; }

}  // namespace console::test
