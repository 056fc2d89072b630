// A guard against losing the scan's speed, for CI: in one process, each program's decision
// scan, as the program calls it, is timed against the plain scan and against the chosen path's
// division scan over the same candidates. It fails when the programs' scan is less than
// kAgainstPlain times faster than the plain scan, less than kAgainstDivision times faster than
// the division scan (as when every chunk of the stepped remainders is rescanned), or when a
// processor that runs AVX2 is given a path without vectors. Ratios, not times: they hold on a
// loaded machine, and each time is the least of a few rounds, since load only adds to it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "trial/divisor_scan.h"
#include "trial/trial_division.h"

namespace {

// Measured on Zen 5 with AVX-512: about 230 and 12; with every chunk rescanned 19.6 and 1.1;
// with the plain scan 1 and 0.05. On Zen 3 with AVX2 the shipped scan is 150 times the plain.
constexpr double kAgainstPlain = 20;
constexpr double kAgainstDivision = 4;
constexpr int kRounds = 3;

using Scan = std::function<trial::DivisorScan()>;

double LeastSeconds(const Scan& scan, trial::DivisorScan& result) {
  double least = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    result = scan();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    least = std::min(least, took.count());
  }
  return least;
}

const trial::CompiledPath& ChosenRow() {
  const trial::ScanPath chosen = trial::ChosenPath();
  for (const trial::CompiledPath& row : trial::CompiledPaths()) {
    if (row.path == chosen) return row;
  }
  return trial::CompiledPaths().back();
}

// One program's decision: false when it is too slow or not the plain scan's answer.
bool Guard(const char* program, std::int32_t n, std::int32_t first, std::int32_t last,
           const Scan& decision) {
  trial::DivisorScan shipped;
  trial::DivisorScan plain;
  trial::DivisorScan divided;
  const double shipped_seconds = LeastSeconds(decision, shipped);
  const double plain_seconds =
      LeastSeconds([=] { return trial::ScanDivisorsPlain(n, first, last); }, plain);
  const double division_seconds =
      LeastSeconds([=, scan = ChosenRow().division_scan] { return scan(n, first, last); }, divided);
  const double against_plain = plain_seconds / shipped_seconds;
  const double against_division = division_seconds / shipped_seconds;
  std::printf(
      "%s n=%d: %.2f ms, the plain scan %.1f ms (%.1fx), the division scan %.2f ms (%.1fx)\n",
      program, n, shipped_seconds * 1e3, plain_seconds * 1e3, against_plain, division_seconds * 1e3,
      against_division);
  bool good = true;
  if (!(shipped == plain) || !(divided == plain)) {
    std::printf("  FAIL: the scans disagree\n");
    good = false;
  }
  if (against_plain < kAgainstPlain) {
    std::printf("  FAIL: less than %.0f times the plain scan's speed\n", kAgainstPlain);
    good = false;
  }
  if (against_division < kAgainstDivision) {
    std::printf("  FAIL: less than %.0f times the division scan's speed\n", kAgainstDivision);
    good = false;
  }
  return good;
}

bool ProcessorRunsAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

int main() {
  const std::string chosen(trial::NameOf(trial::ChosenPath()));
  std::printf("the programs take the %s scan\n", chosen.c_str());
  bool good = true;
  if (ProcessorRunsAvx2() && trial::ChosenPath() == trial::ScanPath::Plain) {
    std::printf("FAIL: this processor runs AVX2, and the programs take no vectors\n");
    good = false;
  }
  constexpr std::int32_t kPrime = 134217689;  // a prime near 2^27
  constexpr std::int32_t kEven = 134217726;
  good = Guard("primetest", kPrime, 2, kPrime - 1, [] { return trial::DivisorsBelow(kPrime); }) &&
         good;
  good = Guard("perfecttest", kEven, 1, kEven / 2, [] { return trial::DivisorsUpToHalf(kEven); }) &&
         good;
  std::printf(good ? "the scan keeps its speed\n" : "the scan has lost its speed\n");
  return good ? 0 : 1;
}
