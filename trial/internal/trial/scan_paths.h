// Every way this build compiles the scan, and which one this processor takes: the table of
// paths, for the scans' own sources, their tests and their benchmarks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "trial/divisor_scan.h"

namespace trial {

// The instruction sets a scan can be compiled for.
enum class ScanPath {
  Plain,        // one integer division per candidate: any processor
  ScalarSteps,  // stepped remainders on plain registers: any processor
  Sse2,         // 128-bit vectors: every x86 processor of the last twenty years
  Avx2,         // 256-bit vectors
  Avx512,       // 512-bit vectors, with AVX-512 BW's 16-bit lanes
  Neon,         // 128-bit vectors: every 64-bit ARM processor, most 32-bit ones
  Vsx,          // 128-bit vectors: every POWER8 and later
  Vx,           // 128-bit vectors: the z/Architecture vector facility, z13 and later
};

// The name a path's row goes by, in every table and in the tests' and benchmarks' names.
constexpr std::string_view RowNameOf(ScanPath path) {
  switch (path) {
    case ScanPath::Plain: return "plain";
    case ScanPath::ScalarSteps: return "scalar_steps";
    case ScanPath::Sse2: return "sse2";
    case ScanPath::Avx2: return "avx2";
    case ScanPath::Avx512: return "avx512";
    case ScanPath::Neon: return "neon";
    case ScanPath::Vsx: return "vsx";
    case ScanPath::Vx: return "vx";
  }
  return "unknown";
}

// One instruction set's scans as this build compiles them.
struct CompiledPath {
  ScanPath path;
  std::string_view name;
  bool (*processor_runs)();
  // The shipped scan: stepped remainders where runs of candidates share their quotient, the
  // divider below that.
  RangeScan scan;
  // The divider alone over the whole range: the part of the shipped scan below the stepped
  // remainders, kept whole to be tested and measured on its own.
  RangeScan division_scan;
};

// Whether a path divides in vectors of its own, and so has a division scan of its own: every
// path but the plain scan and the stepped remainders on plain registers, which divide as the
// plain scan does.
constexpr bool DividesInVectors(const CompiledPath& path) {
  return path.path != ScanPath::Plain && path.path != ScanPath::ScalarSteps;
}

// The paths this build compiles, in the order of preference: the programs take the first one
// that the processor runs. The plain path comes last and runs everywhere.
std::span<const CompiledPath> CompiledPaths();

// The name of a compiled path, "not compiled" for another.
std::string_view NameOf(ScanPath path);
// Whether this build compiles the path and this processor runs it.
bool ProcessorRuns(ScanPath path);
// The path ScanDivisors takes on this processor for a range long enough for vectors.
ScanPath ChosenPath();

// The path's shipped scan; the plain scan where this build does not compile the path or this
// processor does not run it.
Divisors ScanDivisorsWith(ScanPath path, std::int32_t n, std::int32_t first, std::int32_t last);

}  // namespace trial
