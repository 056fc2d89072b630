// The rows of a family's table of paths and how a processor's row is chosen from them: the row
// of a vector set, the stepped remainders on plain registers, the plain scan; and the table each
// family's source defines. Shared by every platform's table.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "trial/scan_paths.h"
#include "trial/scan_regions.h"

namespace trial {

// A table's row for a vector set: its shipped scan, stepped above the division scan, and the
// division scan alone.
template <RangeScan kDivide, RangeScan kStep>
constexpr CompiledPath VectorSetPath(ScanPath path, bool (*processor_runs)()) {
  return {.path = path,
          .name = RowNameOf(path),
          .processor_runs = processor_runs,
          .scan = SteppedScan<kDivide, kStep>,
          .division_scan = DivisionScan<kDivide>};
}

// The stepped remainders on plain registers (scalar_steps.cpp): any candidates of at least 1.
Divisors ScanByScalarSteps(std::int32_t n, std::int32_t first, std::int32_t last);

inline bool RunsEverywhere() { return true; }

// The first row of a table that the processor runs, each row asked in turn: for tables whose
// rows ask the system nothing, or one cheap call.
inline ScanPath FirstRowThatRuns(std::span<const CompiledPath> table) {
  for (const CompiledPath& row : table) {
    if (row.processor_runs()) return row.path;
  }
  return ScanPath::Plain;
}

// The row before the plain one in each table whose vectors a processor may lack: the stepped
// remainders without vectors. Below them it divides as the plain scan.
inline constexpr CompiledPath kScalarStepsPath = {
    .path = ScanPath::ScalarSteps,
    .name = RowNameOf(ScanPath::ScalarSteps),
    .processor_runs = RunsEverywhere,
    .scan = SteppedScan<ScanDivisorsPlain, ScanByScalarSteps>,
    .division_scan = ScanDivisorsPlain};

// The last row of every platform's table.
inline constexpr CompiledPath kPlainPath = {.path = ScanPath::Plain,
                                            .name = RowNameOf(ScanPath::Plain),
                                            .processor_runs = RunsEverywhere,
                                            .scan = ScanDivisorsPlain,
                                            .division_scan = ScanDivisorsPlain};

// A family's table: its rows, in the order of preference, and how the path this processor takes
// is chosen from them (FirstRowThatRuns, unless the family asks the processor otherwise).
struct FamilyTable {
  std::span<const CompiledPath> rows;
  ScanPath (*choose)(std::span<const CompiledPath> rows);
};

// This build's table, which CompiledPaths and ChosenPath read: each table's source defines it.
const FamilyTable& ThisBuildsTable();

// The table of a family with one vector set: the set's row, then the scans without vectors. A
// set that some of the family's processors lack names how the system is asked for it (kRuns);
// those without it take the stepped remainders on plain registers.
template <RangeScan kDivide, RangeScan kStep, ScanPath kPath, bool (*kRuns)() = nullptr>
inline constexpr auto kOneVectorSetRows = [] {
  if constexpr (kRuns == nullptr) {
    return std::array{VectorSetPath<kDivide, kStep>(kPath, RunsEverywhere), kPlainPath};
  } else {
    return std::array{VectorSetPath<kDivide, kStep>(kPath, kRuns), kScalarStepsPath, kPlainPath};
  }
}();

template <RangeScan kDivide, RangeScan kStep, ScanPath kPath, bool (*kRuns)() = nullptr>
inline constexpr FamilyTable kOneVectorSetTable = {
    .rows = kOneVectorSetRows<kDivide, kStep, kPath, kRuns>, .choose = FirstRowThatRuns};

}  // namespace trial
