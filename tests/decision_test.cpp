#include <gtest/gtest.h>

#include "perfecttest/perfecttest_routine.h"
#include "primetest/primetest_routine.h"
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
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(1), 0U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2), 1U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(12), 16U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(220), 284U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(33550336), 33550336U);
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(1073741824), 1073741823U);
}

TEST(SumOfDivisorsTest, TheSumWrapsModulo2To32) {
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2147483646), 3898507266U);
  EXPECT_FALSE(perfecttest::IsPerfect(2147483646));
  EXPECT_EQ(trial::SumOfDivisorsUpToHalf(2147483647), 1U);
}

TEST(HasDivisorBelowTest, EveryCandidateUpToNMinusOne) {
  EXPECT_FALSE(trial::HasDivisorBelow(1));
  EXPECT_FALSE(trial::HasDivisorBelow(2));
  EXPECT_FALSE(trial::HasDivisorBelow(3));
  EXPECT_TRUE(trial::HasDivisorBelow(4));  // 2 is a candidate
  EXPECT_TRUE(trial::HasDivisorBelow(9));  // 3 is the only divisor found
  EXPECT_FALSE(trial::HasDivisorBelow(-7));
  EXPECT_FALSE(trial::HasDivisorBelow(INT32_MIN));
}

}  // namespace
