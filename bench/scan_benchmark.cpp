// Every compiled scan, the shipped choice and the yardsticks on the same candidates, and at
// the end each case's speed-ups against the plain scan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "trial/divisor_scan.h"
#include "yardstick_kernel.h"

namespace {

struct Case {
  std::string name;
  std::int32_t n;
  std::int32_t first;
  std::int32_t last;
  trial::ScanTally tally;  // what the program needs: perfecttest the sum, primetest the count
};

constexpr std::int32_t kWindow = std::int32_t{1} << 25;
constexpr trial::ScanTally kSum = trial::ScanTally::Sum;
constexpr trial::ScanTally kCount = trial::ScanTally::Count;

// Whole ranges of small n; for the large ones the top 2^25 candidates of each program's range,
// where nearly all of a long scan's candidates lie.
std::vector<Case> Cases() {
  return {
      {"perfect_n=100000_whole", 100000, 1, 50000, kSum},
      {"perfect_n=33550336_whole", 33550336, 1, 33550336 / 2, kSum},
      {"perfect_n=2147483646_top", 2147483646, 1073741823 - kWindow + 1, 1073741823, kSum},
      {"prime_n=1000000007_top", 1000000007, 1000000006 - kWindow + 1, 1000000006, kCount},
      {"prime_n=2147483647_top", 2147483647, 2147483646 - kWindow + 1, 2147483646, kCount},
  };
}

template <typename Scanner>
void RunScan(benchmark::State& state, const Case& c, Scanner scan) {
  trial::DivisorScan result;
  for (auto _ : state) {
    result = scan(c);
    benchmark::DoNotOptimize(result);
  }
  if (!(result == trial::Tallied(trial::ScanDivisorsPlain(c.n, c.first, c.last), c.tally))) {
    state.SkipWithError("the scan disagrees with the plain scan");
  }
  const auto candidates = static_cast<double>(c.last - c.first + 1);
  state.counters["ns_per_candidate"] =
      benchmark::Counter(candidates * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// Collects each run's time per candidate for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions, the median of each benchmark's runs; otherwise its one run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const auto counter = run.counters.find("ns_per_candidate");
      if (counter == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (median || medians_.count(name) == 0) ns_per_candidate_[name] = counter->second;
      if (median) medians_.insert(name);
    }
  }

  void PrintSummary(const std::vector<Case>& cases) const {
    std::printf("\n%-28s %10s %10s %9s %10s %14s\n", "case (ns per candidate)", "plain", "shipped",
                "speed-up", "yardstick", "shipped/yardstick");
    for (const Case& c : cases) {
      const double plain = Find(c.name + "/plain");
      const double shipped = Find(c.name + "/shipped");
      // The fastest of the yardsticks.
      double yardstick = 0;
      for (const bench::YardstickMix& mix : bench::YardstickMixes()) {
        const double time = Find(c.name + "/" + std::string(mix.name));
        if (time > 0 && (yardstick == 0 || time < yardstick)) yardstick = time;
      }
      std::printf("%-28s %10.3f %10.3f %8.1fx", c.name.c_str(), plain, shipped, plain / shipped);
      if (yardstick > 0) std::printf(" %10.3f %14.2f", yardstick, shipped / yardstick);
      std::printf("\n");
    }
  }

 private:
  double Find(const std::string& name) const {
    const auto found = ns_per_candidate_.find("scan/" + name);
    return found == ns_per_candidate_.end() ? 0 : found->second;
  }

  std::map<std::string, double> ns_per_candidate_;
  std::set<std::string> medians_;
};

template <typename Scanner>
void Register(const Case& c, const std::string& scan_name, Scanner scan) {
  benchmark::RegisterBenchmark(("scan/" + c.name + "/" + scan_name).c_str(),
                               [c, scan](benchmark::State& state) { RunScan(state, c, scan); })
      ->Unit(benchmark::kMillisecond);
}

void RegisterScans(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const trial::ScanPath path : trial::CompiledPaths()) {
      if (!trial::ProcessorRuns(path)) continue;
      Register(c, std::string(trial::NameOf(path)), [path](const Case& scanned) {
        return trial::ScanDivisorsWith(path, scanned.n, scanned.first, scanned.last, scanned.tally);
      });
    }
    Register(c, "shipped", [](const Case& scanned) {
      return trial::ScanDivisors(scanned.n, scanned.first, scanned.last, scanned.tally);
    });
    if (trial::ProcessorRuns(trial::ScanPath::Avx2Mixed)) {
      for (const bench::YardstickMix& mix : bench::YardstickMixes()) {
        Register(c, std::string(mix.name), [mix](const Case& scanned) {
          return mix.scan(scanned.n, scanned.first, scanned.last, scanned.tally);
        });
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<Case> cases = Cases();
  RegisterScans(cases);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(cases);
  benchmark::Shutdown();
}
