// Every compiled scan, the shipped choice and the yardstick on the same candidates, and at
// the end each case's speed-ups against the plain scan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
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
};

constexpr std::int32_t kWindow = std::int32_t{1} << 25;

// Whole ranges of small n; for the large ones the top 2^25 candidates of each program's range,
// where nearly all of a long scan's candidates lie.
std::vector<Case> Cases() {
  return {
      {"perfect_n=100000_whole", 100000, 1, 50000},
      {"perfect_n=33550336_whole", 33550336, 1, 33550336 / 2},
      {"perfect_n=2147483646_top", 2147483646, 1073741823 - kWindow + 1, 1073741823},
      {"prime_n=1000000007_top", 1000000007, 1000000006 - kWindow + 1, 1000000006},
      {"prime_n=2147483647_top", 2147483647, 2147483646 - kWindow + 1, 2147483646},
  };
}

template <typename Scanner>
void RunScan(benchmark::State& state, const Case& c, Scanner scan) {
  trial::DivisorScan result;
  for (auto _ : state) {
    result = scan(c);
    benchmark::DoNotOptimize(result);
  }
  if (!(result == trial::ScanDivisorsPlain(c.n, c.first, c.last))) {
    state.SkipWithError("the scan disagrees with the plain scan");
  }
  const auto candidates = static_cast<double>(c.last - c.first + 1);
  state.counters["ns_per_candidate"] =
      benchmark::Counter(candidates * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

trial::DivisorScan YardstickScan(const Case& c) {
  const auto blocks = static_cast<std::uint32_t>(c.last - c.first + 1) / 32;
  const auto rest = c.first + static_cast<std::int32_t>(blocks * 32);
  return bench::YardstickAvx2Kernel(c.n, c.first, blocks) +
         trial::ScanDivisorsPlain(c.n, rest, c.last);
}

// Collects each run's time per candidate for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto counter = run.counters.find("ns_per_candidate");
      if (counter != run.counters.end()) ns_per_candidate_[run.benchmark_name()] = counter->second;
    }
  }

  void PrintSummary(const std::vector<Case>& cases) const {
    std::printf("\n%-28s %10s %10s %9s %10s %14s\n", "case (ns per candidate)", "plain", "shipped",
                "speed-up", "yardstick", "shipped/yardstick");
    for (const Case& c : cases) {
      const double plain = Find(c.name + "/plain");
      const double shipped = Find(c.name + "/shipped");
      const double yardstick = Find(c.name + "/yardstick_avx2");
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
        return trial::ScanDivisorsWith(path, scanned.n, scanned.first, scanned.last);
      });
    }
    Register(c, "shipped", [](const Case& scanned) {
      return trial::ScanDivisors(scanned.n, scanned.first, scanned.last);
    });
    if (trial::ProcessorRuns(trial::ScanPath::Avx2) && c.first >= bench::kYardstickFrom) {
      Register(c, "yardstick_avx2", YardstickScan);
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
