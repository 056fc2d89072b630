#include "trial/divisor_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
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
  DivisorScan Scan(std::int32_t n, std::int32_t first, std::int32_t last) const {
    return ScanDivisorsWith(GetParam(), n, first, last);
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

TEST(DivisorScanDispatchTest, TakesTheWidestPathThisProcessorRuns) {
  const ScanPath chosen = WidestRunnablePath();
  EXPECT_TRUE(ProcessorRuns(chosen));
  for (const ScanPath path : CompiledPaths()) {
    if (ProcessorRuns(path)) {
      EXPECT_LE(static_cast<int>(path), static_cast<int>(chosen));
    }
  }
}

TEST(DivisorScanOracleTest, KnowsTheSumsOfTheDescription) {
  EXPECT_EQ(ProperDivisors(2147483646).sum, 3898507266U);
  EXPECT_EQ(ProperDivisors(220), (DivisorScan{11, 284}));
  EXPECT_EQ(ProperDivisors(2147483647), (DivisorScan{1, 1}));
}

}  // namespace
}  // namespace trial
