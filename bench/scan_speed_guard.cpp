// A guard against losing the scan's speed, for CI: in one process, each program's decision
// scan, as the program calls it, is timed against the plain scan, against the chosen path's
// division scan over the same candidates, and on x86 against the hand-written kernel of the
// widest vectors the processor runs (bench/yardstick_kernel.cpp, which asks the processor with
// the compiler's own detection, not the programs' table). Ratios, not times: they hold on a
// loaded machine, and each time is the least of a few rounds, since load only adds to it.
//
// The measured figures, and the one home of each: on Zen 5 with AVX-512, n near 2^27, seven
// runs of the guard pinned to one core (the least and the most of them; HACKING.md points
// here), each program's ratios against the plain scan, the division scan and the yardstick:
//   as shipped:                          212-356x, 15.2-22.0x, 0.81-0.99
//   the AVX-512 row taken out (3 runs):  174-175x, 15.3-15.4x, 1.57-1.66
// and, measured on the kernel before it stepped long runs as classes and started each chunk's
// minimum from its first step (then shipped: 182-319x, 12.4-17.3x, 0.93-1.02):
//   every chunk walked for its zeros:    35-85x,   2.6-4.3x,   3.3-6.7
//   every vector decided exactly:        2.2-2.8x, 0.1-0.2x,   80-109
// Each bound lies between the shipped figures and the nearest mutation's that it is there to
// see: the yardstick's between 1.02, the most a shipped kernel has shown, and 1.57, the division
// scan's between 12.4 and 4.3 (it alone sees an idle kernel on a processor without a yardstick),
// the plain scan's far below any vector path.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "trial/scan_paths.h"
#include "trial/trial_division.h"
#include "yardstick_kernel.h"

namespace {

constexpr double kAgainstPlain = 20;       // at least this many times the plain scan's speed
constexpr double kAgainstDivision = 7;     // and the division scan's
constexpr double kAgainstYardstick = 1.3;  // and at most this many times the yardstick's time
// Rounds of each timing: the fast scans run in turn, round by round, so that a drift of the
// machine's speed is shared; the plain scan, hundreds of times slower, a few rounds alone.
constexpr int kRounds = 15;
constexpr int kPlainRounds = 3;

using Scan = std::function<trial::Divisors()>;

double Seconds(const Scan& scan, trial::Divisors& result) {
  const auto start = std::chrono::steady_clock::now();
  result = scan();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// The least time of each scan over the rounds, in turn; each scan's result in results.
std::vector<double> LeastSecondsInTurn(const std::vector<Scan>& scans, int rounds,
                                       std::vector<trial::Divisors>& results) {
  std::vector<double> least(scans.size(), 1e30);
  results.assign(scans.size(), {});
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < scans.size(); ++i) {
      least[i] = std::min(least[i], Seconds(scans[i], results[i]));
    }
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

// The first yardstick the processor runs: the widest vectors it has; none off x86.
const bench::Yardstick* WidestYardstick() {
  for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
    if (yardstick.processor_runs()) return &yardstick;
  }
  return nullptr;
}

// One program's decision: false when it is too slow or not the plain scan's answer.
bool Guard(const char* program, std::int32_t n, std::int32_t first, std::int32_t last,
           const Scan& decision) {
  const bench::Yardstick* yardstick = WidestYardstick();
  std::vector<Scan> fast = {decision,
                            [=, scan = ChosenRow().division_scan] { return scan(n, first, last); }};
  if (yardstick != nullptr) fast.push_back([=] { return yardstick->scan(n, first, last); });
  std::vector<trial::Divisors> results;
  std::vector<trial::Divisors> plain;
  const std::vector<double> seconds = LeastSecondsInTurn(fast, kRounds, results);
  const double plain_seconds = LeastSecondsInTurn(
      {[=] { return trial::ScanDivisorsPlain(n, first, last); }}, kPlainRounds, plain)[0];
  const double against_plain = plain_seconds / seconds[0];
  const double against_division = seconds[1] / seconds[0];
  std::printf(
      "%s n=%d: %.3f ms, the plain scan %.1f ms (%.1fx), the division scan %.2f ms (%.1fx)\n",
      program, n, seconds[0] * 1e3, plain_seconds * 1e3, against_plain, seconds[1] * 1e3,
      against_division);
  bool good = std::all_of(results.begin(), results.end(),
                          [&](trial::Divisors result) { return result == plain[0]; });
  if (!good) std::printf("  FAIL: the scans disagree\n");
  if (against_plain < kAgainstPlain) {
    std::printf("  FAIL: less than %.0f times the plain scan's speed\n", kAgainstPlain);
    good = false;
  }
  if (against_division < kAgainstDivision) {
    std::printf("  FAIL: less than %.0f times the division scan's speed\n", kAgainstDivision);
    good = false;
  }
  if (yardstick != nullptr) {
    const double against_yardstick = seconds[0] / seconds[2];
    std::printf("  %.2f times the time of %s (%.3f ms)\n", against_yardstick,
                std::string(yardstick->name).c_str(), seconds[2] * 1e3);
    if (against_yardstick > kAgainstYardstick) {
      std::printf("  FAIL: more than %.1f times the time of the widest vectors' yardstick\n",
                  kAgainstYardstick);
      good = false;
    }
  }
  return good;
}

}  // namespace

int main() {
  std::printf("the programs take the %s scan\n",
              std::string(trial::NameOf(trial::ChosenPath())).c_str());
  constexpr std::int32_t kPrime = 134217689;  // a prime near 2^27
  constexpr std::int32_t kEven = 134217726;
  bool good =
      Guard("primetest", kPrime, 2, kPrime - 1, [] { return trial::DivisorsBelow(kPrime); });
  good = Guard("perfecttest", kEven, 1, kEven / 2, [] { return trial::DivisorsUpToHalf(kEven); }) &&
         good;
  std::printf(good ? "the scan keeps its speed\n" : "the scan has lost its speed\n");
  return good ? 0 : 1;
}
