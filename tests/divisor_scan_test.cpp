#include "trial/divisor_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace trial {

void PrintTo(DivisorScan scan, std::ostream* out) {
  *out << "{count " << scan.count << ", sum " << scan.sum << "}";
}

void PrintTo(ScanPath path, std::ostream* out) { *out << NameOf(path); }

namespace {

// The divisors of n other than n itself, from its factorisation: independent of any scan.
DivisorScan ProperDivisors(std::int64_t n) {
  std::uint64_t count = 1;
  std::uint64_t sigma = 1;
  std::int64_t rest = n;
  for (std::int64_t p = 2; p * p <= rest; ++p) {
    std::uint64_t power = 1;
    std::uint64_t power_sum = 1;
    int exponent = 0;
    for (; rest % p == 0; rest /= p, ++exponent) {
      power *= static_cast<std::uint64_t>(p);
      power_sum += power;
    }
    count *= static_cast<std::uint64_t>(exponent + 1);
    sigma *= power_sum;
  }
  if (rest > 1) {
    count *= 2;
    sigma *= static_cast<std::uint64_t>(rest) + 1;
  }
  return {static_cast<std::uint32_t>(count - 1),
          static_cast<std::uint32_t>(sigma - static_cast<std::uint64_t>(n))};
}

class DivisorScanTest : public ::testing::TestWithParam<ScanPath> {
 protected:
  void SetUp() override {
    if (!ProcessorRuns(GetParam())) {
      GTEST_SKIP() << "this processor does not run the " << NameOf(GetParam()) << " scan";
    }
  }
  // The scan with both tallies; the scans that find only the count or only the sum must find
  // the same. (The plain path has no scans of its own for them.)
  DivisorScan Scan(std::int32_t n, std::int32_t first, std::int32_t last) const {
    const DivisorScan both = ScanDivisorsWith(GetParam(), n, first, last);
    if (GetParam() != ScanPath::Plain) {
      for (const ScanTally tally : {ScanTally::Count, ScanTally::Sum}) {
        EXPECT_EQ(ScanDivisorsWith(GetParam(), n, first, last, tally), Tallied(both, tally))
            << (tally == ScanTally::Count ? "count" : "sum") << " of n " << n << " from " << first
            << " to " << last;
      }
    }
    return both;
  }
};

TEST_P(DivisorScanTest, RandomRangesMatchThePlainScan) {
  std::mt19937 random(20261222);
  const auto draw = [&](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  for (int trial = 0; trial < 400; ++trial) {
    const std::int32_t n = trial % 4 == 0 ? draw(2, 100'000) : draw(2, INT32_MAX);
    const std::int32_t length = trial % 3 == 0 ? draw(0, 40) : draw(0, 1 << 16);
    // Ranges at the start, across the vector scans' threshold, at n div 2, at n - 1, anywhere.
    const std::int32_t anchors[] = {1, 4096 - length / 2, n / 2 - length, n - 1 - length,
                                    draw(1, n - 1)};
    const std::int32_t first = std::clamp(anchors[trial % 5], 1, n - 1);
    const std::int32_t last =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + length, n - 1));
    ASSERT_EQ(Scan(n, first, last), ScanDivisorsPlain(n, first, last))
        << "n " << n << " from " << first << " to " << last;
  }
}

TEST_P(DivisorScanTest, ShortAndEmptyRanges) {
  EXPECT_EQ(Scan(2, 1, 1), (DivisorScan{1, 1}));
  EXPECT_EQ(Scan(3, 2, 2), (DivisorScan{}));
  EXPECT_EQ(Scan(1, 1, 0), (DivisorScan{}));
  EXPECT_EQ(Scan(4096 * 7, 4096, 4096), (DivisorScan{1, 4096}));
  EXPECT_EQ(Scan(4100 * 3, 4097, 4103), (DivisorScan{1, 4100}));  // shorter than one vector
  EXPECT_EQ(Scan(2147483646, 1073741820, 1073741823), (DivisorScan{1, 1073741823}));
  // Fewer candidates than a vector holds, at the top of the range: no lane may overflow.
  EXPECT_EQ(Scan(2147483647, 2147483640, 2147483646), (DivisorScan{}));
  EXPECT_EQ(Scan(2147483646, 2147483630, 2147483645), (DivisorScan{}));
}

// The mixed paths change how they estimate a quotient where n/b falls to 1024 (4096 for the
// 512-bit estimate): ranges across those points, and divisors right at them, with the largest
// quotients each estimate must decide.
TEST_P(DivisorScanTest, RangesAcrossTheEstimatesThresholds) {
  for (const std::int32_t n : {2147483646, 2147483647, 2048001024, 2147482624, 2147479552,
                               1000000007, 536870912, 99999999}) {
    for (const std::int32_t quotient : {4096, 1024}) {
      const std::int32_t threshold = n / quotient + (n % quotient != 0 ? 1 : 0);
      const std::int32_t first = std::max(4096, threshold - 5000);
      const std::int32_t last = std::min(n - 1, threshold + 5000);
      EXPECT_EQ(Scan(n, first, last), ScanDivisorsPlain(n, first, last))
          << "n " << n << " around " << threshold;
    }
  }
  // 1024 * 2000001, 1024 * 2097151 and 4096 * 524287: divisors with quotients of exactly 1024
  // and 4096, and the quotient 524287 of the smallest candidate a vector decides.
  EXPECT_EQ(Scan(2048001024, 2000001, 2000001), (DivisorScan{1, 2000001}));
  EXPECT_EQ(Scan(2147482624, 2097151, 2097151), (DivisorScan{1, 2097151}));
  EXPECT_EQ(Scan(2147479552, 524287, 524287), (DivisorScan{1, 524287}));
  EXPECT_EQ(Scan(2147479552, 4096, 4096 + 200), (DivisorScan{1, 4096}));
}

// Full scans as the programs make them, for numbers with many, few or very large divisors.
TEST_P(DivisorScanTest, FullScansMatchTheDivisorFunction) {
  for (const std::int32_t n : {6, 28, 496, 8128, 33550336, 73513440, 67108864, 2147483646,
                               2147483647, 2147483645, 2145342341}) {
    EXPECT_EQ(Scan(n, 1, n / 2), ProperDivisors(n)) << n;
  }
}

TEST_P(DivisorScanTest, ThePrimeTestRangeEndsAtNMinusOne) {
  for (const std::int32_t n : {3, 9, 2147483647, 2147483645}) {
    const DivisorScan proper = ProperDivisors(n);
    EXPECT_EQ(Scan(n, 2, n - 1), (DivisorScan{proper.count - 1, proper.sum - 1})) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(CompiledPaths, DivisorScanTest, ::testing::ValuesIn(CompiledPaths()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST(DivisorScanDispatchTest, TakesAPathThisProcessorRuns) {
  const ScanPath chosen = ChosenPath();
  EXPECT_TRUE(ProcessorRuns(chosen));
  // Shown in the test's output: which path this machine takes.
  ::testing::Test::RecordProperty("chosen_path", std::string(NameOf(chosen)));
  std::printf("this processor takes the %s scan\n", std::string(NameOf(chosen)).c_str());
  const auto paths = CompiledPaths();
  const bool runs_vectors = std::any_of(paths.begin(), paths.end(), [](ScanPath path) {
    return path != ScanPath::Plain && ProcessorRuns(path);
  });
  EXPECT_EQ(chosen != ScanPath::Plain, runs_vectors);
}

TEST(DivisorScanOracleTest, KnowsTheSumsOfTheDescription) {
  EXPECT_EQ(ProperDivisors(2147483646).sum, 3898507266U);
  EXPECT_EQ(ProperDivisors(220), (DivisorScan{11, 284}));
  EXPECT_EQ(ProperDivisors(2147483647), (DivisorScan{1, 1}));
}

}  // namespace
}  // namespace trial
