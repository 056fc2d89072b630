/*
 * Sends a scan either to the plain loop or to a row of the table that ThisBuildsTable() returns.
 * The caller names a path or lets the table choose one; the row is then found by its path, and the
 * plain loop steps in when there is none. Each processor family defines that table itself, so a
 * program links exactly one.
 */
#include "trial/divisor_scan.h"

#include <algorithm>

#include "trial/scan_table_rows.h"

namespace trial {
namespace {

const CompiledPath* FindCompiled(ScanPath path) {
  const auto paths = CompiledPaths();
  const auto found = std::find_if(paths.begin(), paths.end(), [path](const CompiledPath& compiled) {
    return compiled.path == path;
  });
  // Points into the table's rows, not the local span, so it outlives this call.
  return found == paths.end() ? nullptr : &*found;
}

}  // namespace

Divisors ScanDivisorsPlain(std::int32_t n, std::int32_t first, std::int32_t last) {
  Divisors scan;
  // Since last < n, the final ++b cannot overflow.
  for (std::int32_t b = first; b <= last; ++b) {
    // For n = 12 and candidates 2 to 5, this ends with count 3 and sum 9.
    if (n % b == 0) scan = scan + Divisors{1, static_cast<std::uint32_t>(b)};
  }
  return scan;
}

std::string_view NameOf(ScanPath path) {
  const CompiledPath* compiled = FindCompiled(path);
  return compiled == nullptr ? "not compiled" : compiled->name;
}

bool ProcessorRuns(ScanPath path) {
  const CompiledPath* compiled = FindCompiled(path);
  return compiled != nullptr && compiled->processor_runs();
}

std::span<const CompiledPath> CompiledPaths() { return ThisBuildsTable().rows; }

ScanPath ChosenPath() { return ThisBuildsTable().choose(CompiledPaths()); }

Divisors ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last) {
  const CompiledPath* compiled = FindCompiled(path);
  // Asked before the call, because the row's instructions may not exist on this processor.
  if (compiled == nullptr || !compiled->processor_runs()) return ScanDivisorsPlain(n, first, last);
  return compiled->scan(n, first, last);
}

Divisors ScanDivisors(std::int32_t n, std::int32_t first, std::int32_t last) {
  // Candidates 1 to 8999 stay plain, 1 to 9000 do not; an empty range counts zero or less and
  // stays plain.
  if (std::int64_t{last} - first + 1 < kFewestCandidatesForVectors) {
    return ScanDivisorsPlain(n, first, last);
  }
  // The processor is asked once, by the choice: the chosen row is not asked again.
  const CompiledPath* chosen = FindCompiled(ChosenPath());
  return chosen == nullptr ? ScanDivisorsPlain(n, first, last) : chosen->scan(n, first, last);
}

}  // namespace trial
