/*
 * Checks both programs' decisions without their dialogues, first by the answers and then by the
 * range of candidates each decision asks for. The answer and divisor-sum tests leave the scan at
 * its default, while the range tests pass in one that records each request in a shared vector and
 * still returns real divisors. That vector has to be cleared before each call under inspection.
 */
#include <gtest/gtest.h>

#include <vector>

#include "perfecttest/perfecttest_verdict.h"
#include "primetest/primetest_answer.h"
#include "trial/trial_division.h"

namespace {

struct AnswerCase {
  std::int32_t n;
  bool yes;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.n; }

class PrimeTestAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PrimeTestAnswerTest, ParityThenTrialDivision) {
  EXPECT_EQ(primetest::PrimeTestAnswer(GetParam().n), GetParam().yes) << GetParam().n;
}

// Odd n below 2 answer yes: -1 % 2 is -1, not 0, so parity lets it through, and trial division
// then finds no divisor. INT32_MIN is even and stops at parity.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PrimeTestAnswerTest,
    ::testing::Values(AnswerCase{0, false}, AnswerCase{1, true}, AnswerCase{2, true},
                      AnswerCase{3, true}, AnswerCase{4, false}, AnswerCase{9, false},
                      AnswerCase{15, false}, AnswerCase{25, false}, AnswerCase{97, true},
                      AnswerCase{-1, true}, AnswerCase{-2, false}, AnswerCase{-3, true},
                      AnswerCase{-2147483647, true}, AnswerCase{INT32_MIN, false},
                      AnswerCase{65537, true}, AnswerCase{65539, true}, AnswerCase{2093055, false},
                      AnswerCase{999983 * 3, false}));

struct PerfectCase {
  std::int32_t n;
  bool perfect;
};

void PrintTo(const PerfectCase& c, std::ostream* out) { *out << c.n; }

class IsPerfectTest : public ::testing::TestWithParam<PerfectCase> {};

TEST_P(IsPerfectTest, ComparesWithTheDivisorSum) {
  EXPECT_EQ(perfecttest::IsPerfect(GetParam().n), GetParam().perfect) << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(Numbers, IsPerfectTest,
                         ::testing::Values(PerfectCase{1, false}, PerfectCase{2, false},
                                           PerfectCase{6, true}, PerfectCase{12, false},
                                           PerfectCase{28, true}, PerfectCase{220, false},
                                           PerfectCase{496, true}, PerfectCase{8128, true},
                                           PerfectCase{8127, false}, PerfectCase{8129, false}));

TEST(SumOfDivisorsTest, SumsTheDivisorsUpToHalf) {
  // 1 div 2 is 0, so the range is empty and the sum 0. For 12 the sum is 1 + 2 + 3 + 4 + 6 = 16.
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(1), 0U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2), 1U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(12), 16U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(220), 284U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(33550336), 33550336U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(1073741824), 1073741823U);
}

TEST(SumOfDivisorsTest, TheSumWrapsModulo2To32) {
  // This sum lies above INT32_MAX but below 2^32, so the total and the comparison with n must both
  // be unsigned.
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2147483646), 3898507266U);
  EXPECT_FALSE(perfecttest::IsPerfect(2147483646));
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2147483647), 1U);
}

// The range each program's decision asks the scan for, seen by a scan that records it: primetest
// every b from 2 to n - 1 of an odd n of at least 3, perfecttest every i from 1 to n div 2.
struct AskedRange {
  std::int32_t n, first, last;
  friend bool operator==(const AskedRange&, const AskedRange&) = default;
};

void PrintTo(const AskedRange& range, std::ostream* out) {
  *out << "n " << range.n << " from " << range.first << " to " << range.last;
}

// Nothing empties this between tests, so requests left by an earlier call would show up in the
// next comparison.
std::vector<AskedRange> asked;

trial::Divisors RecordingScan(std::int32_t n, std::int32_t first, std::int32_t last) {
  asked.push_back({n, first, last});
  return trial::ScanDivisorsPlain(n, first, last);
}

TEST(DecisionRangeTest, PrimetestAsksForEveryCandidateFrom2ToNMinus1) {
  for (const std::int32_t n : {3, 9, 97, 65537, 1000003}) {
    asked.clear();
    primetest::PrimeTestAnswer(n, RecordingScan);
    // Exactly one request must appear, over the full range: 9 gives {9, 2, 8}, although 3 already
    // divides it.
    EXPECT_EQ(asked, (std::vector<AskedRange>{{n, 2, n - 1}}));
  }
  // -3 and 1 are odd and do reach HasDivisorBelow, which must answer without calling the scan.
  for (const std::int32_t n : {-3, 0, 1, 2, 4, 1000000}) {  // parity decides
    asked.clear();
    primetest::PrimeTestAnswer(n, RecordingScan);
    EXPECT_TRUE(asked.empty()) << n;
  }
}

TEST(DecisionRangeTest, PerfecttestAsksForEveryCandidateFrom1ToHalfOfN) {
  for (const std::int32_t n : {2, 3, 6, 28, 1000003}) {
    asked.clear();
    perfecttest::IsPerfect(n, RecordingScan);
    EXPECT_EQ(asked, (std::vector<AskedRange>{{n, 1, n / 2}}));
  }
  // Half of 1 is 0, so no candidate exists and the scan must not be called.
  asked.clear();
  perfecttest::IsPerfect(1, RecordingScan);
  EXPECT_TRUE(asked.empty());
}

TEST(HasDivisorBelowTest, EveryCandidateUpToNMinusOne) {
  EXPECT_FALSE(trial::HasDivisorBelow(1));
  EXPECT_FALSE(trial::HasDivisorBelow(2));
  EXPECT_FALSE(trial::HasDivisorBelow(3));
  EXPECT_TRUE(trial::HasDivisorBelow(4));  // 2 is a candidate
  EXPECT_TRUE(trial::HasDivisorBelow(9));  // 3 is the only divisor found
  EXPECT_FALSE(trial::HasDivisorBelow(-7));
  // INT32_MIN - 1 does not fit in 32 signed bits, so this input must be answered without forming
  // that bound.
  EXPECT_FALSE(trial::HasDivisorBelow(INT32_MIN));
}

}  // namespace
