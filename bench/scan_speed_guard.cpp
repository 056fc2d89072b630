// A guard against losing the scan's speed, for CI. Each comparison times a scan against a
// reference over the same candidates, in one process, and bounds the ratio of their times:
// ratios, not times, hold on a loaded machine, and each time is the least of several rounds,
// in turn with the others, since load only adds to a time and drifts for all alike. Each
// comparison looks where a fault would cost most:
// - each program's decision, as the program calls it, against the plain scan, the chosen
//   row's division scan, and on x86 the hand-written kernel of the widest vectors the processor
//   runs (bench/yardstick_kernel.cpp, which asks the processor with the compiler's own
//   detection, not the programs' table);
// - perfecttest's decision of an n with many factors of 2 against that of a prime of its size,
//   and the runs of 2^30 whose quotients share 4 or 5 factors of 2 with it against a prime's;
// - every row this processor runs on the long runs of one quotient, against the yardstick of
//   its width, or the plain scan where there is none, each row's scan called as the programs
//   call the chosen one, without asking the processor again;
// - every row that divides in vectors, its division scan below the steps against the plain
//   scan, so that a division built on the plain divider shows whatever the yardsticks use;
// - the candidates just below the stepped remainders, against the division scan;
// - short ranges as the programs' decisions ask for them, on either side of the count of
//   candidates from which the processor is asked for its vectors, against the plain scan.
// Two checks time nothing: the programs take the row of the widest yardstick the processor
// runs, and the chosen row's division scan is its own.
// The figures each bound was chosen by come from runs of this guard; they stand, with the
// faults each bound is there to see, in HACKING.md ("The speed guard").
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "trial/scan_paths.h"
#include "trial/scan_regions.h"
#include "trial/trial_division.h"
#include "yardstick_kernel.h"

namespace {

using Scan = std::function<trial::Divisors()>;

// A scan of the candidates from first to last of n.
struct Range {
  std::int32_t n, first, last;
};

Scan ScanOf(trial::RangeScan scan, Range range) {
  return [=] { return scan(range.n, range.first, range.last); };
}

// One comparison: the guarded scan's time is at most `bound` times the reference's, and both
// give the same answer unless they scan different numbers. A scan that takes microseconds runs
// `repeats` times a timing. Each is written with its fields' names, so that a call says which
// option it sets.
struct Comparison {
  std::string what;
  Scan guarded;
  Scan reference;
  double bound;
  int repeats = 1;
  bool reference_is_slow = false;  // timed in few rounds of its own
  bool same_answer = true;
};

constexpr int kRounds = 15;
constexpr int kSlowRounds = 3;

double Seconds(const Scan& scan, int repeats, trial::Divisors& result) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) result = scan();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / repeats;
}

// Times every comparison's scans, the fast ones in turn round by round, and checks each.
bool Check(const std::vector<Comparison>& comparisons) {
  const std::size_t count = comparisons.size();
  std::vector<double> guarded(count, 1e30), reference(count, 1e30);
  std::vector<trial::Divisors> guarded_result(count), reference_result(count);
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const Comparison& c = comparisons[i];
      guarded[i] = std::min(guarded[i], Seconds(c.guarded, c.repeats, guarded_result[i]));
      if (!c.reference_is_slow) {
        reference[i] = std::min(reference[i], Seconds(c.reference, c.repeats, reference_result[i]));
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Comparison& c = comparisons[i];
    for (int round = 0; c.reference_is_slow && round < kSlowRounds; ++round) {
      reference[i] = std::min(reference[i], Seconds(c.reference, c.repeats, reference_result[i]));
    }
  }
  bool good = true;
  for (std::size_t i = 0; i < count; ++i) {
    const Comparison& c = comparisons[i];
    const double ratio = guarded[i] / reference[i];
    const bool within = ratio <= c.bound;
    const bool agree = !c.same_answer || guarded_result[i] == reference_result[i];
    std::printf("%-64s %9.4f ms / %9.4f ms = %.4f (at most %.4f)%s%s\n", c.what.c_str(),
                guarded[i] * 1e3, reference[i] * 1e3, ratio, c.bound, within ? "" : "  FAIL",
                agree ? "" : "  FAIL: the answers differ");
    good = good && within && agree;
  }
  return good;
}

const trial::CompiledPath& Row(trial::ScanPath path) {
  for (const trial::CompiledPath& row : trial::CompiledPaths()) {
    if (row.path == path) return row;
  }
  return trial::CompiledPaths().back();
}

// The yardstick of a row's vectors, by its name ("yardstick_avx2" for "avx2"); else nothing.
const bench::Yardstick* YardstickOf(std::string_view row) {
  for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
    if (yardstick.name == "yardstick_" + std::string(row) && yardstick.processor_runs()) {
      return &yardstick;
    }
  }
  return nullptr;
}

// The first yardstick the processor runs: the widest vectors it has; none off x86.
const bench::Yardstick* WidestYardstick() {
  for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
    if (yardstick.processor_runs()) return &yardstick;
  }
  return nullptr;
}

// The bounds, each between what the shipped scan shows on a machine whose every core is busy
// and what the nearest fault it is there to see shows (HACKING.md, "The speed guard").
constexpr double kDecisionAgainstPlain = 1.0 / 20;
constexpr double kDecisionAgainstDivision = 1.0 / 7;
constexpr double kDecisionAgainstYardstick = 1.3;
constexpr double kDecisionAgainstTheAvx512Yardstick = 0.98;
constexpr double kManyTwosAgainstAPrime = 1.08;
constexpr double kAvx2LongRunsAgainstItsYardstick = 1.06;
constexpr double kAvx512LongRunsAgainstItsYardstick = 0.98;
constexpr double kSse2LongRunsAgainstTheAvx2Yardstick = 2.10;
constexpr double kScalarStepsAgainstPlain = 0.14;
constexpr double kDivisionScanAgainstPlain = 0.6;
constexpr double kShortRunsAgainstDivision = 1.3;
constexpr double kMiddleRunsAgainstYardstick = 1.3;
constexpr double kShortRangeAgainstPlain = 1.5;
constexpr double kLongerRangeAgainstPlain = 0.5;

constexpr std::int32_t kPrime = 134217689;              // a prime near 2^27
constexpr std::int32_t kEven = 134217726;               // 2 * 67108863: one factor of 2
constexpr std::int32_t kManyTwos = 133169152;           // 2^20 * 127
constexpr std::int32_t kPrimeNearManyTwos = 133169137;  // the prime below it

std::vector<Comparison> Comparisons() {
  const trial::CompiledPath& chosen = Row(trial::ChosenPath());
  const Range primetest{kPrime, 2, kPrime - 1};
  const Range perfecttest{kEven, 1, kEven / 2};
  std::vector<Comparison> comparisons;
  for (const auto& [program, range, decision] :
       {std::tuple{"primetest", primetest, Scan([] { return trial::DivisorsBelow(kPrime); })},
        std::tuple{"perfecttest", perfecttest,
                   Scan([] { return trial::DivisorsUpToHalf(kEven); })}}) {
    const std::string name = std::string(program) + " n=" + std::to_string(range.n);
    comparisons.push_back({.what = name + " against the plain scan",
                           .guarded = decision,
                           .reference = ScanOf(trial::ScanDivisorsPlain, range),
                           .bound = kDecisionAgainstPlain,
                           .reference_is_slow = true});
    comparisons.push_back(
        {.what = name + " against " + std::string(chosen.name) + "'s division scan",
         .guarded = decision,
         .reference = ScanOf(chosen.division_scan, range),
         .bound = kDecisionAgainstDivision});
    if (const bench::Yardstick* yardstick = WidestYardstick()) {
      comparisons.push_back({.what = name + " against " + std::string(yardstick->name),
                             .guarded = decision,
                             .reference = ScanOf(yardstick->scan, range),
                             .bound = yardstick->path == trial::ScanPath::Avx512
                                          ? kDecisionAgainstTheAvx512Yardstick
                                          : kDecisionAgainstYardstick});
    }
  }
  comparisons.push_back(
      {.what = "perfecttest n=" + std::to_string(kManyTwos) + " (2^20 * 127) against a prime's",
       .guarded = [] { return trial::DivisorsUpToHalf(kManyTwos); },
       .reference = [] { return trial::DivisorsUpToHalf(kPrimeNearManyTwos); },
       .bound = kManyTwosAgainstAPrime,
       .same_answer = false});

  // The long runs of one quotient, where each row's kernel does nearly all the work. Each row's
  // scan is called as the programs call the chosen one, the processor asked once beforehand, as
  // the yardsticks are.
  const Range long_runs{kPrime, kPrime / 6, kPrime / 2};
  for (const trial::CompiledPath& row : trial::CompiledPaths()) {
    if (row.path == trial::ScanPath::Plain || !row.processor_runs()) continue;
    const std::string name = std::string(row.name) + " on the long runs";
    if (const bench::Yardstick* own = YardstickOf(row.name)) {
      const double bound = row.path == trial::ScanPath::Avx512 ? kAvx512LongRunsAgainstItsYardstick
                                                               : kAvx2LongRunsAgainstItsYardstick;
      comparisons.push_back({.what = name + " against " + std::string(own->name),
                             .guarded = ScanOf(row.scan, long_runs),
                             .reference = ScanOf(own->scan, long_runs),
                             .bound = bound});
    } else if (const bench::Yardstick* avx2 = YardstickOf("avx2");
               row.path == trial::ScanPath::Sse2 && avx2 != nullptr) {
      comparisons.push_back(
          {.what = name + " against " + std::string(avx2->name) + " (twice its lanes)",
           .guarded = ScanOf(row.scan, long_runs),
           .reference = ScanOf(avx2->scan, long_runs),
           .bound = kSse2LongRunsAgainstTheAvx2Yardstick});
    } else if (row.path == trial::ScanPath::ScalarSteps) {
      comparisons.push_back({.what = name + " against the plain scan",
                             .guarded = ScanOf(row.scan, long_runs),
                             .reference = ScanOf(trial::ScanDivisorsPlain, long_runs),
                             .bound = kScalarStepsAgainstPlain,
                             .reference_is_slow = true});
    }
  }

  // Below the steps, where each row that divides in vectors does nearly all its work in its
  // division scan: a division scan built on the plain divider shows here, whatever the
  // yardsticks do.
  const Range below_the_steps{kPrime, 2, static_cast<std::int32_t>(std::sqrt(128.0 * kPrime))};
  for (const trial::CompiledPath& row : trial::CompiledPaths()) {
    if (!trial::DividesInVectors(row) || !row.processor_runs()) continue;
    comparisons.push_back(
        {.what = std::string(row.name) + "'s division scan below the steps against the plain scan",
         .guarded = ScanOf(row.division_scan, below_the_steps),
         .reference = ScanOf(trial::ScanDivisorsPlain, below_the_steps),
         .bound = kDivisionScanAgainstPlain,
         .repeats = 20});
  }

  // Where runs of one quotient are 1 to 16 candidates long (from sqrt(n) to 4 sqrt(n)), too
  // short to step: the division's time.
  if (trial::DividesInVectors(chosen)) {
    const auto root = static_cast<std::int32_t>(trial::IntegerSquareRoot(kPrime));
    const Range short_runs{kPrime, root, 4 * root};
    comparisons.push_back({.what = "primetest's runs of 1 to 16 candidates against the division",
                           .guarded = ScanOf(chosen.scan, short_runs),
                           .reference = ScanOf(chosen.division_scan, short_runs),
                           .bound = kShortRunsAgainstDivision,
                           .repeats = 10});
  }
  // Runs of 128 to 2048 candidates, which are stepped whole.
  if (const bench::Yardstick* yardstick = WidestYardstick()) {
    const Range middle_runs{kPrime, kPrime / 1024, kPrime / 256};
    comparisons.push_back({.what = "primetest's runs of 128 to 2048 candidates against " +
                                   std::string(yardstick->name),
                           .guarded = ScanOf(chosen.scan, middle_runs),
                           .reference = ScanOf(yardstick->scan, middle_runs),
                           .bound = kMiddleRunsAgainstYardstick,
                           .repeats = 10});
  }
  // Runs whose quotients share 4 or 5 factors of 2 with n: a power of 2 left in the remainders
  // shows a false 0 every few chunks here.
  comparisons.push_back(
      {.what = "2^30's runs of quotients 16 to 32 against the prime's",
       .guarded = ScanOf(chosen.scan, {1 << 30, (1 << 30) / 32, (1 << 30) / 16}),
       .reference = ScanOf(chosen.scan, {1073741789, (1 << 30) / 32, (1 << 30) / 16}),
       .bound = kManyTwosAgainstAPrime,
       .same_answer = false});

  // Short ranges, as the programs ask for them: below the count of candidates from which the
  // processor is asked, the plain scan's time; above it, much less.
  struct ShortRange {
    std::int32_t n;
    double bound;
    int repeats;
  };
  for (const ShortRange& range : {ShortRange{4501, kShortRangeAgainstPlain, 200},
                                  ShortRange{30001, kLongerRangeAgainstPlain, 20}}) {
    comparisons.push_back(
        {.what = "primetest n=" + std::to_string(range.n) + " against the plain scan",
         .guarded = [n = range.n] { return trial::DivisorsBelow(n); },
         .reference = ScanOf(trial::ScanDivisorsPlain, {range.n, 2, range.n - 1}),
         .bound = range.bound,
         .repeats = range.repeats});
  }
  return comparisons;
}

}  // namespace

int main() {
  const trial::CompiledPath& chosen = Row(trial::ChosenPath());
  std::printf("the programs take the %s scan\n", std::string(chosen.name).c_str());
  bool good = true;
  // The yardsticks ask the processor with the compiler's own detection: the programs take the
  // row of the widest one it runs, whatever the load.
  if (const bench::Yardstick* widest = WidestYardstick();
      widest != nullptr && widest->path != chosen.path) {
    std::printf("FAIL: the processor runs %s, and the programs take %s\n",
                std::string(widest->name).c_str(), std::string(chosen.name).c_str());
    good = false;
  }
  if (trial::DividesInVectors(chosen) && chosen.division_scan == trial::ScanDivisorsPlain) {
    std::printf("FAIL: the %s row's division scan is the plain scan\n",
                std::string(chosen.name).c_str());
    good = false;
  }
  good = Check(Comparisons()) && good;
  std::printf(good ? "the scan keeps its speed\n" : "the scan has lost its speed\n");
  return good ? 0 : 1;
}
