// What trial/vector_scans.inc uses, for its includers to include first, at namespace scope:
// that file is included inside a namespace of each vector set's own, where no header can be.
// It stops with a message where this header was not included.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "trial/divisor_scan.h"
#include "trial/kernel_shape.h"
#include "trial/scan_regions.h"

// The mark vector_scans.inc looks for.
#define TRIAL_VECTOR_SCANS_NEEDS_INCLUDED  // NOLINT(cppcoreguidelines-macro-usage): a mark
