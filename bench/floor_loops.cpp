#include "floor_loops.h"

namespace bench {

#if defined(__x86_64__)

extern "C" {
void bench_floor_avx512(std::uint64_t chunks);
void bench_floor_avx2(std::uint64_t chunks);
void bench_floor_sse2(std::uint64_t chunks);
}

namespace {
// The chunks of trial/divisor_scan_x86.cpp's kernels in x86-64 code: vectors in flight times
// 16-bit lanes times steps a chunk.
constexpr FloorLoop kFloorLoops[] = {
    {.path = trial::ScanPath::Avx512, .chunk_candidates = 16 * 32 * 1, .run = bench_floor_avx512},
    {.path = trial::ScanPath::Avx2, .chunk_candidates = 8 * 16 * 4, .run = bench_floor_avx2},
    {.path = trial::ScanPath::Sse2, .chunk_candidates = 8 * 8 * 4, .run = bench_floor_sse2},
};
}  // namespace

std::span<const FloorLoop> FloorLoops() { return kFloorLoops; }

#else

std::span<const FloorLoop> FloorLoops() { return {}; }

#endif

}  // namespace bench
