// Every compiled scan, the shipped choice and the yardsticks on the same candidates, and at the
// end each case's figures side by side: nanoseconds and cycles per candidate, the shipped scan
// against the plain scan, each vector path against its yardstick, and the widest path against
// the next, and on x86-64 each vector row against its floor (bench/floor_loops.h); then where
// asking the processor for its vectors starts to pay. Cycles are counted at the core's measured
// clock: a chain of dependent additions runs beside the scans.
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true runs the repetitions of
// all of them in turn, so that a drift of the machine's speed is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "floor_loops.h"
#include "trial/scan_paths.h"
#include "yardstick_kernel.h"

namespace {

struct Case {
  std::string name;
  std::int32_t n;
  std::int32_t first;
  std::int32_t last;
};

constexpr std::int32_t kWindow = std::int32_t{1} << 25;
// The plain and the division scans take seconds for a whole range near 2^31: they run on the
// windows alone.
constexpr std::int64_t kMostCandidatesForSlowScans = kWindow;

// Whole ranges of small n; for the large ones, the top 2^25 candidates of each program's range,
// where nearly all of a long scan's candidates lie, and the whole range.
std::vector<Case> Cases() {
  return {
      {"perfect_n=100000_whole", 100000, 1, 50000},
      {"perfect_n=33550336_whole", 33550336, 1, 33550336 / 2},
      {"perfect_n=2147483646_top", 2147483646, 1073741823 - kWindow + 1, 1073741823},
      {"prime_n=1000000007_top", 1000000007, 1000000006 - kWindow + 1, 1000000006},
      {"prime_n=2147483647_top", 2147483647, 2147483646 - kWindow + 1, 2147483646},
      {"perfect_n=2147483646_whole", 2147483646, 1, 1073741823},
      {"prime_n=2147483647_whole", 2147483647, 2, 2147483646},
  };
}

std::int64_t Candidates(const Case& c) { return std::int64_t{c.last} - c.first + 1; }

template <typename Scanner>
void RunScan(benchmark::State& state, const Case& c, Scanner scan) {
  trial::Divisors result;
  for (auto _ : state) {
    result = scan(c);
    benchmark::DoNotOptimize(result);
  }
  const auto candidates = static_cast<double>(Candidates(c));
  // The plain scan's answer, but for the ranges it would take seconds over: there the shipped
  // scan's, which the tests check against the divisor function.
  const trial::Divisors reference = Candidates(c) <= kMostCandidatesForSlowScans
                                        ? trial::ScanDivisorsPlain(c.n, c.first, c.last)
                                        : trial::ScanDivisors(c.n, c.first, c.last);
  if (!(result == reference)) state.SkipWithError("the scan disagrees with the reference");
  state.counters["ns_per_candidate"] =
      benchmark::Counter(candidates * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// A row's floor over as many chunks as the case's candidates fill.
void RunFloor(benchmark::State& state, const Case& c, const bench::FloorLoop& floor) {
  const auto chunks = static_cast<std::uint64_t>(Candidates(c) + floor.chunk_candidates - 1) /
                      floor.chunk_candidates;
  for (auto _ : state) floor.run(chunks);
  state.counters["ns_per_candidate"] = benchmark::Counter(
      static_cast<double>(Candidates(c)) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The core's clock: additions in one dependent chain, one cycle each on every processor this is
// run on (an x86 or ARM core adds in one cycle), timed as the scans are.
constexpr std::uint64_t kChainedAdditions = std::uint64_t{1} << 26;

std::uint64_t ChainOfAdditions(std::uint64_t count) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < count; i += 4) {
    // The empty statements keep the compiler from folding the additions: each waits on the last.
    sum += 1;
    asm volatile("" : "+r"(sum));
    sum += 1;
    asm volatile("" : "+r"(sum));
    sum += 1;
    asm volatile("" : "+r"(sum));
    sum += 1;
    asm volatile("" : "+r"(sum));
  }
  return sum;
}

void RunClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ChainOfAdditions(kChainedAdditions));
  state.counters["ghz"] = benchmark::Counter(static_cast<double>(kChainedAdditions) * 1e-9,
                                             benchmark::Counter::kIsIterationInvariantRate);
}

// Where the programs' scan starts to ask the processor: each n's whole primetest range, once by
// the plain scan and once asking for the path and taking it, as a long scan does.
constexpr std::int32_t kAskingCases[] = {4099, 6143, 8191, 10007, 12289, 16381, 24593, 65521};

void RunAsking(benchmark::State& state, std::int32_t n, bool ask) {
  trial::Divisors result;
  for (auto _ : state) {
    if (ask) {
      const trial::ScanPath chosen = trial::ChosenPath();
      for (const trial::CompiledPath& row : trial::CompiledPaths()) {
        if (row.path == chosen) result = row.scan(n, 2, n - 1);
      }
    } else {
      result = trial::ScanDivisorsPlain(n, 2, n - 1);
    }
    benchmark::DoNotOptimize(result);
  }
  if (!(result == trial::ScanDivisorsPlain(n, 2, n - 1))) state.SkipWithError("scans disagree");
  state.counters["us"] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// a / b in the format, "-" where either did not run.
std::string Ratio(double a, double b, const char* format) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, a / b);
  return text;
}

// Nanoseconds and, in brackets, cycles per candidate; "-" where the scan did not run.
std::string Figure(double ns, double ghz) {
  if (ns <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f (%.3f)", ns, ns * ghz);
  return text;
}

// Collects each run's time per candidate for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions, the median of each benchmark's runs, and its least for the
    // floors; otherwise its one run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      const bool median = aggregate && run.aggregate_name == "median";
      const bool least = aggregate && run.aggregate_name == "min";
      if (aggregate && !median && !least) continue;
      for (const char* figure : {"ns_per_candidate", "ghz", "us"}) {
        const auto counter = run.counters.find(figure);
        if (counter == run.counters.end()) continue;
        const std::string name = run.run_name.str();
        if (least) {
          least_[name] = counter->second;
          continue;
        }
        if (median || medians_.count(name) == 0) figures_[name] = counter->second;
        if (median) medians_.insert(name);
      }
    }
  }

  // Cycles at the clock the chain of additions measured, not the one the system reports: a
  // processor raises its clock under load.
  void PrintSummary(const std::vector<Case>& cases) const {
    const double ghz = FindFigure("clock/chained_additions");
    const std::string division = std::string(trial::NameOf(trial::ChosenPath())) + "_division";
    std::printf("\nns per candidate (cycles at the measured %.2f GHz; the system reports %.2f)\n",
                ghz, benchmark::CPUInfo::Get().cycles_per_second * 1e-9);
    std::printf("%-28s %16s %16s %16s %9s\n", "case", "plain", division.c_str(), "shipped",
                "speed-up");
    for (const Case& c : cases) {
      const double plain = Find(c.name + "/plain");
      const double shipped = Find(c.name + "/shipped");
      std::printf("%-28s %16s %16s %16s %9s\n", c.name.c_str(), Figure(plain, ghz).c_str(),
                  Figure(Find(c.name + "/" + division), ghz).c_str(), Figure(shipped, ghz).c_str(),
                  Ratio(plain, shipped, "%.1fx").c_str());
    }
    // Each vector path with a yardstick, against it, and each against the next narrower one.
    std::printf("\n%-28s", "kernels");
    for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
      std::printf(" %16s %16s %8s", std::string(trial::NameOf(yardstick.path)).c_str(),
                  std::string(yardstick.name).c_str(), "/yard");
    }
    std::printf(" %10s\n", "wide/next");
    for (const Case& c : cases) {
      std::printf("%-28s", c.name.c_str());
      std::vector<double> kernels;
      for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
        const double kernel = Find(c.name + "/" + std::string(trial::NameOf(yardstick.path)));
        const double hand_written = Find(c.name + "/" + std::string(yardstick.name));
        std::printf(" %16s %16s %8s", Figure(kernel, ghz).c_str(),
                    Figure(hand_written, ghz).c_str(), Ratio(kernel, hand_written, "%.2f").c_str());
        kernels.push_back(kernel);
      }
      std::printf(" %10s\n",
                  kernels.size() < 2 ? "-" : Ratio(kernels[0], kernels[1], "%.3f").c_str());
    }
    PrintFloors(cases, ghz);
    std::printf("\n%-8s %14s %14s %9s\n", "n", "plain us", "asking us", "asking/plain");
    for (const std::int32_t n : kAskingCases) {
      const std::string name = "asking/n=" + std::to_string(n);
      const double plain = FindFigure(name + "/plain");
      const double asking = FindFigure(name + "/asked");
      std::printf("%-8d %14.2f %14.2f %9s\n", n, plain, asking,
                  Ratio(asking, plain, "%.2f").c_str());
    }
  }

 private:
  // Each vector row that has a floor and runs here, against its floor: the least of the
  // repetitions of each, where a time is the work's own and little else.
  void PrintFloors(const std::vector<Case>& cases, double ghz) const {
    std::printf("\n%-28s", "floors");
    for (const bench::FloorLoop& floor : bench::FloorLoops()) {
      const std::string row(trial::NameOf(floor.path));
      std::printf(" %16s %16s %8s", row.c_str(), ("floor_" + row).c_str(), "/floor");
    }
    std::printf("\n");
    for (const Case& c : cases) {
      std::printf("%-28s", c.name.c_str());
      for (const bench::FloorLoop& floor : bench::FloorLoops()) {
        const std::string row(trial::NameOf(floor.path));
        const double kernel = Least("scan/" + c.name + "/" + row);
        const double floor_loop = Least("scan/" + c.name + "/floor_" + row);
        std::printf(" %16s %16s %8s", Figure(kernel, ghz).c_str(), Figure(floor_loop, ghz).c_str(),
                    Ratio(kernel, floor_loop, "%.3f").c_str());
      }
      std::printf("\n");
    }
  }

  double Find(const std::string& name) const { return FindFigure("scan/" + name); }
  double FindFigure(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() ? 0 : found->second;
  }
  // The least of the repetitions, or the one run.
  double Least(const std::string& name) const {
    const auto found = least_.find(name);
    return found == least_.end() ? FindFigure(name) : found->second;
  }

  std::map<std::string, double> figures_;
  std::map<std::string, double> least_;
  std::set<std::string> medians_;
};

double Least(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

template <typename Scanner>
void Register(const Case& c, const std::string& scan_name, Scanner scan) {
  benchmark::RegisterBenchmark(("scan/" + c.name + "/" + scan_name).c_str(),
                               [c, scan](benchmark::State& state) { RunScan(state, c, scan); })
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
}

void RegisterScans(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const bool slow_scans_too = Candidates(c) <= kMostCandidatesForSlowScans;
    for (const trial::CompiledPath& path : trial::CompiledPaths()) {
      if (!path.processor_runs()) continue;
      if (path.path != trial::ScanPath::Plain) {
        Register(c, std::string(path.name), [scan = path.scan](const Case& scanned) {
          return scan(scanned.n, scanned.first, scanned.last);
        });
      }
      if (slow_scans_too) {
        const std::string name = path.path == trial::ScanPath::Plain
                                     ? std::string(path.name)
                                     : std::string(path.name) + "_division";
        Register(c, name, [scan = path.division_scan](const Case& scanned) {
          return scan(scanned.n, scanned.first, scanned.last);
        });
      }
    }
    Register(c, "shipped", [](const Case& scanned) {
      return trial::ScanDivisors(scanned.n, scanned.first, scanned.last);
    });
    for (const bench::Yardstick& yardstick : bench::Yardsticks()) {
      if (!yardstick.processor_runs()) continue;
      Register(c, std::string(yardstick.name), [scan = yardstick.scan](const Case& scanned) {
        return scan(scanned.n, scanned.first, scanned.last);
      });
    }
    for (const bench::FloorLoop& floor : bench::FloorLoops()) {
      if (!trial::ProcessorRuns(floor.path)) continue;
      const std::string name =
          "scan/" + c.name + "/floor_" + std::string(trial::NameOf(floor.path));
      benchmark::RegisterBenchmark(
          name.c_str(), [c, floor](benchmark::State& state) { RunFloor(state, c, floor); })
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Least);
    }
  }
}

}  // namespace

void RegisterClockAndAsking() {
  benchmark::RegisterBenchmark("clock/chained_additions", RunClock)->Unit(benchmark::kMillisecond);
  for (const std::int32_t n : kAskingCases) {
    for (const bool ask : {false, true}) {
      const std::string name = "asking/n=" + std::to_string(n) + (ask ? "/asked" : "/plain");
      benchmark::RegisterBenchmark(name.c_str(), [n, ask](benchmark::State& state) {
        RunAsking(state, n, ask);
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<Case> cases = Cases();
  RegisterClockAndAsking();
  RegisterScans(cases);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(cases);
  benchmark::Shutdown();
}
