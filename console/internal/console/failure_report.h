// Where a raised failure goes, and the report it ends in: the library's own, and its tests'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/fixed_text.h"

namespace console {

class Exception;

// The outermost failure handler: receives every raised failure and never returns to the point
// that raised it. The routines have nothing to unwind, so a failure goes to it directly, with
// nothing allocated on the way.
using FailureHandler = void (*)(const Exception& failure);

// Puts a handler in place; returns the one it replaces. RunConsoleProgram puts its own in place;
// before any is, a failure ends the process as an unhandled one does.
FailureHandler SetFailureHandler(FailureHandler handler);

// Hands the failure to the handler in place.
[[noreturn]] void RaiseFailure(const Exception& failure);

inline constexpr std::size_t kReportCapacity = 1023;
using ReportText = FixedText<kReportCapacity>;

// The failure report: "Exception %s in module %s at %p." CR LF, then the message with a full stop
// at its end, CR LF; the %p is the offset as eight upper-case hexadecimal digits at least. The
// module is named by its file's name. Cut at kReportCapacity.
ReportText FormatFailureReport(std::string_view class_name, std::string_view module_name,
                               std::uintptr_t offset, std::string_view message);

}  // namespace console
