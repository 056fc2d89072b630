#include "trial/divisor_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "trial/scan_paths.h"
#include "trial/scan_regions.h"
#include "trial/trial_division.h"

#if defined(__x86_64__) || defined(__i386__)
#include "trial/x86_features.h"
#endif
#if defined(__linux__)
#include <sys/auxv.h>
#if defined(__arm__)
#include <asm/hwcap.h>
#endif
#endif

namespace trial {

void PrintTo(Divisors scan, std::ostream* out) {
  *out << "{count " << scan.count << ", sum " << scan.sum << "}";
}

namespace {

// The divisors of n other than n itself, from its factorisation: independent of any scan.
Divisors ProperDivisors(std::int64_t n) {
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

// What each program asks of the scan, by the divisor function: primetest the divisors from 2 to
// n - 1, perfecttest those from 1 to n div 2, which for n of at least 2 are all but n itself.
Divisors DivisorsBetweenOneAndN(std::int64_t n) {
  const Divisors proper = ProperDivisors(n);
  return {proper.count - 1, proper.sum - 1};
}

bool IsPrime(std::int32_t n) {
  if (n < 2) return false;
  for (std::int32_t p = 2; p <= n / p; ++p) {
    if (n % p == 0) return false;
  }
  return true;
}

std::int32_t PrimeFrom(std::int32_t n) {
  while (!IsPrime(n)) ++n;
  return n;
}

std::int32_t PrimeUpTo(std::int32_t n) {
  while (!IsPrime(n)) --n;
  return n;
}

// One scan under test: a path's shipped scan, or its division scan.
struct ScanUnderTest {
  std::string name;
  bool (*processor_runs)();
  RangeScan scan;
};

void PrintTo(const ScanUnderTest& scan, std::ostream* out) { *out << scan.name; }

// Every scan this build compiles: each path's shipped scan and, for a path that divides in
// vectors, its division scan.
std::vector<ScanUnderTest> EveryScan() {
  std::vector<ScanUnderTest> scans;
  for (const CompiledPath& path : CompiledPaths()) {
    scans.push_back({std::string(path.name), path.processor_runs, path.scan});
    if (DividesInVectors(path)) {
      scans.push_back(
          {std::string(path.name) + "_division", path.processor_runs, path.division_scan});
    }
  }
  return scans;
}

// The shipped scans of the paths that step remainders: the scans fast enough to take whole
// ranges near 2^31.
std::vector<ScanUnderTest> ShippedSteppedScans() {
  std::vector<ScanUnderTest> scans;
  for (const CompiledPath& path : CompiledPaths()) {
    if (path.path != ScanPath::Plain) {
      scans.push_back({std::string(path.name), path.processor_runs, path.scan});
    }
  }
  return scans;
}

std::string NameOfParam(const ::testing::TestParamInfo<ScanUnderTest>& info) {
  return info.param.name;
}

class ScanTest : public ::testing::TestWithParam<ScanUnderTest> {
 protected:
  void SetUp() override {
    if (!GetParam().processor_runs()) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " scan";
    }
  }
  Divisors Scan(std::int32_t n, std::int32_t first, std::int32_t last) const {
    return GetParam().scan(n, first, last);
  }
  // Both programs' scans of n: the divisors of n from 2 to n - 1, and from 1 to n div 2.
  void ExpectProgramScans(std::int32_t n, Divisors between_one_and_n) const {
    EXPECT_EQ(Scan(n, 2, n - 1), between_one_and_n) << "primetest's scan of " << n;
    EXPECT_EQ(Scan(n, 1, n / 2), (Divisors{between_one_and_n.count + 1, between_one_and_n.sum + 1}))
        << "perfecttest's scan of " << n;
  }
};

using ShippedScanTest = ScanTest;

TEST_P(ScanTest, RandomRangesMatchThePlainScan) {
  std::mt19937 random(20261222);
  const auto draw = [&](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  for (int trial = 0; trial < 400; ++trial) {
    const std::int32_t n = trial % 4 == 0 ? draw(2, 100'000) : draw(2, INT32_MAX);
    const std::int32_t length = trial % 3 == 0 ? draw(0, 40) : draw(0, 1 << 16);
    // Ranges at the start, across the division scan's start and the stepped remainders' start,
    // at n div 2, at n - 1, anywhere.
    const std::int32_t anchors[] = {1,
                                    4096 - length / 2,
                                    SteppingFrom(n) - length / 2,
                                    n / 2 - length,
                                    n - 1 - length,
                                    draw(1, n - 1)};
    const std::int32_t first = std::clamp(anchors[trial % 6], 1, n - 1);
    const std::int32_t last =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + length, n - 1));
    ASSERT_EQ(Scan(n, first, last), ScanDivisorsPlain(n, first, last))
        << "n " << n << " from " << first << " to " << last;
  }
}

TEST_P(ScanTest, ShortAndEmptyRanges) {
  EXPECT_EQ(Scan(2, 1, 1), (Divisors{1, 1}));
  EXPECT_EQ(Scan(3, 2, 2), (Divisors{}));
  EXPECT_EQ(Scan(1, 1, 0), (Divisors{}));
  EXPECT_EQ(Scan(4096 * 7, 4096, 4096), (Divisors{1, 4096}));
  EXPECT_EQ(Scan(4100 * 3, 4097, 4103), (Divisors{1, 4100}));  // shorter than one vector
  EXPECT_EQ(Scan(2147483646, 1073741820, 1073741823), (Divisors{1, 1073741823}));
  // Fewer candidates than a vector holds, at the top of the range: no lane may overflow, and the
  // candidate n just past the range, whose remainder is 0, is not counted.
  EXPECT_EQ(Scan(2147483647, 2147483640, 2147483646), (Divisors{}));
  EXPECT_EQ(Scan(2147483646, 2147483630, 2147483645), (Divisors{}));
  EXPECT_EQ(Scan(2147483646, 2147483645, 2147483645), (Divisors{}));
}

// A divisor d, of a quotient q the stepped remainders take, at every place of a vector and of a
// chunk: ranges that end at d, start at d, or hold it with every offset from their first
// candidate up to a few thousand, and every length past it. d = n / q ends its run of
// candidates with the quotient q, so each range also ends there or goes on into the next run.
TEST_P(ScanTest, ADivisorAtEveryPlaceOfARange) {
  for (const std::int32_t q : {2, 3, 7, 64, 1000, 4000, 4095, 4096}) {
    // d prime: the other divisors of n divide q, far below d.
    const std::int32_t d = PrimeUpTo((INT32_MAX - 7) / q);
    const std::int32_t n = d * q;
    const Divisors one{1, static_cast<std::uint32_t>(d)};
    for (std::int32_t offset = 0; offset < 2100; ++offset) {
      ASSERT_EQ(Scan(n, d - offset, d), one)
          << "n " << n << ", ending at d, from " << offset << " before it";
    }
    for (std::int32_t length = 0; length < 2100 && d + length < n; ++length) {
      ASSERT_EQ(Scan(n, d, d + length), one) << "n " << n << ", from d, " << length << " past it";
      ASSERT_EQ(Scan(n, d - 1000, d + length), one)
          << "n " << n << ", from 1000 before d, " << length << " past it";
    }
    EXPECT_EQ(Scan(n, d + 1, std::min(n - 1, d + 5000)), (Divisors{})) << "n " << n;
    EXPECT_EQ(Scan(n, d - 5000, d - 1), (Divisors{})) << "n " << n;
  }
}

// The scans decide by exact integer remainders: a caller's rounding mode changes no answer.
// 2147478397 is 4099 * 523903, both factors in the range of the division scan; 1073758593 is
// 257 * 4178049, whose small factor an estimate in single precision rounded upwards misses:
// the division scan must not start as low as that.
TEST_P(ScanTest, EveryRoundingModeGivesTheSameAnswers) {
  const struct {
    std::int32_t n, first, last;
  } ranges[] = {{2147478397, 2, 600'000},
                {1073758593, 2, 20'000},
                {2147478397, 2147478397 / 3, 2147478397 / 3 + 100'000},
                {2147483646, 4096, 1'000'000},
                {1073741824, 4096, 700'000}};
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const auto& range : ranges) {
      const Divisors scan = Scan(range.n, range.first, range.last);
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(scan, ScanDivisorsPlain(range.n, range.first, range.last))
          << "n " << range.n << " from " << range.first << " to " << range.last
          << " in rounding mode " << mode;
      std::fesetround(mode);
    }
    std::fesetround(FE_TONEAREST);
  }
}

INSTANTIATE_TEST_SUITE_P(CompiledPaths, ScanTest, ::testing::ValuesIn(EveryScan()), NameOfParam);

// Every n up to 200000, both programs' scans, against the divisor function from a sieve.
TEST_P(ShippedScanTest, EveryNUpTo200000) {
  constexpr std::int32_t kLargest = 200'000;
  std::vector<Divisors> divisors(kLargest + 1);  // all divisors of n, n itself among them
  for (std::int32_t d = 1; d <= kLargest; ++d) {
    for (std::int32_t multiple = d; multiple <= kLargest; multiple += d) {
      divisors[static_cast<std::size_t>(multiple)] =
          divisors[static_cast<std::size_t>(multiple)] + Divisors{1, static_cast<std::uint32_t>(d)};
    }
  }
  for (std::int32_t n = 3; n <= kLargest; ++n) {
    const Divisors all = divisors[static_cast<std::size_t>(n)];
    const Divisors between{all.count - 2, all.sum - 1 - static_cast<std::uint32_t>(n)};
    ASSERT_EQ(Scan(n, 2, n - 1), between) << "primetest's scan of " << n;
    ASSERT_EQ(Scan(n, 1, n / 2), (Divisors{between.count + 1, between.sum + 1}))
        << "perfecttest's scan of " << n;
  }
}

// Every n in windows around 2^31 - 1, 2^30, 2^24 and 2^16.
TEST_P(ShippedScanTest, EveryNAroundPowersOfTwo) {
  for (const std::int64_t centre : {std::int64_t{1} << 31, std::int64_t{1} << 30,
                                    std::int64_t{1} << 24, std::int64_t{1} << 16}) {
    for (std::int64_t n = centre - 16; n <= std::min<std::int64_t>(centre + 16, INT32_MAX); ++n) {
      ExpectProgramScans(static_cast<std::int32_t>(n), DivisorsBetweenOneAndN(n));
    }
  }
}

// The perfect numbers; the highly composite numbers below 2^31, with the most divisors; numbers
// one missed divisor away from perfect, whose divisors below n sum to n and one more divisor,
// 2^13 * 8191 (8192 more) and 2^15 * 65519 (16 more); powers of two; large primes; squares and
// cubes.
TEST_P(ShippedScanTest, NumbersWithManyFewOrSpecialDivisors) {
  for (const std::int32_t n :
       {6,          28,         496,        8128,       33550336,   2147483646, 2147483647,
        2147483645, 2145342341, 1073741824, 536870912,  67108864,   65536,      67100672,
        2146926592, 16777213,   2147395600, 2146689000, 1291467969, 2095133040, 1396755360,
        1102701600, 735134400,  698377680,  551350800,  367567200,  294053760,  245044800,
        183783600,  147026880,  122522400,  110270160,  73513440,   61261200,   43243200,
        36756720,   32432400,   21621600,   17297280,   14414400,   10810800,   8648640,
        7207200,    6486480,    4324320,    3603600,    2882880,    2162160,    1441440,
        1081080,    720720}) {
    ExpectProgramScans(n, DivisorsBetweenOneAndN(n));
  }
}

// n = p * r for primes p and r, with p among the largest quotients the stepped remainders take,
// so that r, an end of p's run of one quotient, lies at the first runs stepped; and squares of
// the primes just below the square root of the same scales.
TEST_P(ShippedScanTest, ProductsOfTwoPrimesAtTheStartOfTheSteps) {
  for (const std::int32_t scale : {INT32_MAX, 1 << 28, 1 << 24, 1 << 20}) {
    // The largest quotient stepped, as the scans work it out.
    const auto largest_quotient = static_cast<std::int32_t>(
        IntegerSquareRoot(static_cast<std::uint32_t>(scale) / kShortestSteppedRun));
    for (std::int32_t p = PrimeFrom(largest_quotient - 40); p < largest_quotient + 40;
         p = PrimeFrom(p + 1)) {
      const std::int32_t r = PrimeFrom(scale / p / 2);
      const std::int32_t n = p * r;
      ExpectProgramScans(n, DivisorsBetweenOneAndN(n));
    }
    const auto root =
        static_cast<std::int32_t>(IntegerSquareRoot(static_cast<std::uint32_t>(scale)));
    for (std::int32_t p = PrimeFrom(root - 40); p < root && p <= 46340; p = PrimeFrom(p + 1)) {
      ExpectProgramScans(p * p, DivisorsBetweenOneAndN(std::int64_t{p} * p));
    }
  }
}

// A divisor d = n / q that ends a run of the quotient q far longer than 2^16 candidates, whose
// long stretches the kernels step as every other candidate, and again as every other of those:
// ranges of that run of 2^20 candidates and more, from 40 neighbouring starts and 40 random
// ones, which end at d, just before it, or just past it in the next run.
TEST_P(ShippedScanTest, ADivisorAtTheEndOfALongRun) {
  constexpr std::int32_t kLongRun = 1 << 20;
  std::mt19937 random(20261226);
  for (const std::int32_t q : {2, 3, 6}) {
    const std::int32_t d = PrimeUpTo((INT32_MAX - 7) / q);  // the ranges' only divisor of n
    const std::int32_t n = d * q;
    const Divisors one{1, static_cast<std::uint32_t>(d)};
    for (int trial = 0; trial < 80; ++trial) {
      const std::int32_t offset =
          trial < 40 ? trial : std::uniform_int_distribution<std::int32_t>(0, 1 << 16)(random);
      const std::int32_t first = d - kLongRun - offset;
      ASSERT_EQ(Scan(n, first, d), one) << "n " << n << ", from " << first;
      ASSERT_EQ(Scan(n, first, d - 1), (Divisors{})) << "n " << n << ", from " << first;
      ASSERT_EQ(Scan(n, first, d + 3), one) << "n " << n << ", from " << first;
    }
  }
}

TEST_P(ShippedScanTest, RandomNumbers) {
  std::mt19937 random(20261223);
  for (int trial = 0; trial < 24; ++trial) {
    const std::int32_t n = std::uniform_int_distribution<std::int32_t>(3, INT32_MAX)(random);
    ExpectProgramScans(n, DivisorsBetweenOneAndN(n));
  }
}

INSTANTIATE_TEST_SUITE_P(CompiledPaths, ShippedScanTest, ::testing::ValuesIn(ShippedSteppedScans()),
                         NameOfParam);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ShippedScanTest);

// Whether the system says the processor has the hardware capability (AT_HWCAP's bit).
[[maybe_unused]] bool SystemSaysTheProcessorHas(unsigned long capability) {
#if defined(__linux__)
  return (getauxval(AT_HWCAP) & capability) != 0;
#else
  return capability == 0;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
bool CompilerSaysTheProcessorRunsAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}
#endif

// Whether this processor runs a path's instructions, as the system and the compiler's own
// detection say, not the table.
bool OracleSaysTheProcessorRuns(ScanPath path) {
  switch (path) {
    case ScanPath::Plain:
    case ScanPath::ScalarSteps: return true;
#if defined(__x86_64__) || defined(__i386__)
    case ScanPath::Sse2: return __builtin_cpu_supports("sse2");
    case ScanPath::Avx2: return __builtin_cpu_supports("avx2");
    case ScanPath::Avx512: return CompilerSaysTheProcessorRunsAvx512();
#elif defined(__aarch64__)
    case ScanPath::Neon: return true;
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
    case ScanPath::Neon: return SystemSaysTheProcessorHas(HWCAP_NEON);
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    case ScanPath::Vsx: return true;
#elif defined(__s390x__)
    case ScanPath::Vx: return SystemSaysTheProcessorHas(HWCAP_S390_VXRS);
#endif
    default: return false;
  }
}

// The programs take the widest vectors the processor runs, and the stepped remainders on plain
// registers where it runs none of the table's. Run on a processor chosen for what it lacks, the
// test is told which scan that must be (TRIAL_EXPECTED_SCAN).
TEST(DivisorScanDispatchTest, TakesTheWidestVectorsThisProcessorRuns) {
  const ScanPath chosen = ChosenPath();
  std::printf("this processor takes the %s scan\n", std::string(NameOf(chosen)).c_str());
  if (const char* expected = std::getenv("TRIAL_EXPECTED_SCAN")) {
    EXPECT_EQ(NameOf(chosen), expected);
  }
#if defined(__x86_64__) || defined(__i386__)
  const ScanPath expected = CompilerSaysTheProcessorRunsAvx512() ? ScanPath::Avx512
                            : __builtin_cpu_supports("avx2")     ? ScanPath::Avx2
                            : __builtin_cpu_supports("sse2")     ? ScanPath::Sse2
                                                                 : ScanPath::ScalarSteps;
#elif defined(__aarch64__)
  const ScanPath expected = ScanPath::Neon;
#elif defined(__arm__) && defined(__ARM_PCS_VFP)  // the hard-float ABI, where NEON is compiled
  const ScanPath expected =
      SystemSaysTheProcessorHas(HWCAP_NEON) ? ScanPath::Neon : ScanPath::ScalarSteps;
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  const ScanPath expected = ScanPath::Vsx;
#elif defined(__s390x__)
  const ScanPath expected =
      SystemSaysTheProcessorHas(HWCAP_S390_VXRS) ? ScanPath::Vx : ScanPath::ScalarSteps;
#else
  const ScanPath expected = ScanPath::ScalarSteps;
#endif
  EXPECT_EQ(NameOf(chosen), NameOf(expected));
  EXPECT_TRUE(ProcessorRuns(chosen));
  EXPECT_EQ(CompiledPaths().back().path, ScanPath::Plain);
}

// Each row runs where the processor runs its instructions and nowhere else, and a row the
// processor lacks is never entered: asked for, it scans as the plain scan does (entering it
// would end the test with an illegal instruction). The range reaches the vectors' division.
TEST(DivisorScanDispatchTest, ARowRunsOnlyWhereTheProcessorRunsItsInstructions) {
  constexpr std::int32_t kN = 2147483646;
  constexpr std::int32_t kLast = 600'000;
  const Divisors plain = ScanDivisorsPlain(kN, 1, kLast);
  for (const CompiledPath& row : CompiledPaths()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(row.processor_runs(), OracleSaysTheProcessorRuns(row.path));
    EXPECT_EQ(ProcessorRuns(row.path), row.processor_runs());
    EXPECT_EQ(ScanDivisorsWith(row.path, kN, 1, kLast), plain);
  }
}

// Every path that divides in vectors has a division scan of its own, tested and measured as
// itself: not the plain scan, and not its shipped scan.
TEST(DivisorScanTableTest, EveryVectorPathHasADivisionScanOfItsOwn) {
  int vector_paths = 0;
  for (const CompiledPath& row : CompiledPaths()) {
    if (!DividesInVectors(row)) continue;
    ++vector_paths;
    SCOPED_TRACE(std::string(row.name));
    EXPECT_NE(row.division_scan, ScanDivisorsPlain);
    EXPECT_NE(row.division_scan, row.scan);
  }
  // The families without vectors compile none; every other compiles one at least.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
    (defined(__arm__) && defined(__ARM_PCS_VFP)) ||                     \
    (defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)) || defined(__s390x__)
  EXPECT_GT(vector_paths, 0);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// The x86 choice from the registers' values, for processors and systems this one is not.
struct X86Case {
  const char* name;
  X86Features features;
  ScanPath expected;
};

void PrintTo(const X86Case& row, std::ostream* out) { *out << row.name; }

class X86ChoiceTest : public ::testing::TestWithParam<X86Case> {};

TEST_P(X86ChoiceTest, TakesTheWidestPathTheRegistersAllow) {
  EXPECT_EQ(NameOf(X86PathFor(GetParam().features)), NameOf(GetParam().expected));
}

constexpr std::uint32_t kSse2 = 1U << 26;           // leaf 1 EDX
constexpr std::uint32_t kOsxsave = 1U << 27;        // leaf 1 ECX
constexpr std::uint32_t kOsxsaveAndAvx = 3U << 27;  // leaf 1 ECX
constexpr std::uint32_t kAvx2 = 1U << 5;            // leaf 7 EBX
constexpr std::uint32_t kAvx512F = 1U << 16;        // leaf 7 EBX
constexpr std::uint32_t kAvx512BwAndVl = 3U << 30;  // leaf 7 EBX
constexpr std::uint32_t kEveryLeaf7Set = kAvx2 | kAvx512F | kAvx512BwAndVl;
constexpr std::uint64_t kAvxStates = 0x7;      // x87, XMM, YMM
constexpr std::uint64_t kAvx512States = 0xE7;  // and opmask, ZMM halves
// Without SSE2 a 32-bit program steps on plain registers; a 64-bit one has SSE2 always.
constexpr ScanPath kWithoutSse2 = sizeof(void*) == 8 ? ScanPath::Sse2 : ScanPath::ScalarSteps;

INSTANTIATE_TEST_SUITE_P(
    Registers, X86ChoiceTest,
    ::testing::Values(
        X86Case{"NoCpuid", {}, kWithoutSse2}, X86Case{"NoSse2", {1, 0, 0, 0, 0}, kWithoutSse2},
        X86Case{"Sse2Only", {1, 0, kSse2, 0, 0}, ScanPath::Sse2},
        X86Case{"AvxWithoutOsxsave", {7, 1U << 28, kSse2, kEveryLeaf7Set, 0}, ScanPath::Sse2},
        X86Case{
            "YmmStateNotSaved", {7, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, 0x3}, ScanPath::Sse2},
        X86Case{
            "Avx2WithoutAvx512", {13, kOsxsaveAndAvx, kSse2, kAvx2, kAvxStates}, ScanPath::Avx2},
        X86Case{"Avx2WithAvx512StatesButNoAvx512",
                {13, kOsxsaveAndAvx, kSse2, kAvx2, kAvx512States},
                ScanPath::Avx2},
        X86Case{"Avx512FWithoutBw",
                {13, kOsxsaveAndAvx, kSse2, kAvx2 | kAvx512F | (1U << 31), kAvx512States},
                ScanPath::Avx2},
        X86Case{"Avx512FWithoutVl",
                {13, kOsxsaveAndAvx, kSse2, kAvx2 | kAvx512F | (1U << 30), kAvx512States},
                ScanPath::Avx2},
        // Each of AVX-512's three register states (XCR0 bits 5, 6 and 7) missing alone.
        X86Case{"OpmaskStateMissing",
                {13, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, 0xC7},
                ScanPath::Avx2},
        X86Case{"ZmmUpperHalvesStateMissing",
                {13, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, 0xA7},
                ScanPath::Avx2},
        X86Case{"UpperSixteenZmmStateMissing",
                {13, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, 0x67},
                ScanPath::Avx2},
        // The system saves the states, but the processor has no AVX: no wider vectors at all.
        X86Case{"OsxsaveWithoutAvx",
                {13, kOsxsave, kSse2, kEveryLeaf7Set, kAvx512States},
                ScanPath::Sse2},
        X86Case{"ZmmStatesOnlyForAvx",
                {13, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, kAvxStates},
                ScanPath::Avx2},
        X86Case{
            "Avx512", {13, kOsxsaveAndAvx, kSse2, kEveryLeaf7Set, kAvx512States}, ScanPath::Avx512},
        // A processor or hypervisor below leaf 7 answers it with another leaf's bits.
        X86Case{"HighestLeafBelow7",
                {6, kOsxsaveAndAvx, kSse2, 0xFFFFFFFF, kAvx512States},
                ScanPath::Sse2}),
    [](const ::testing::TestParamInfo<X86Case>& info) { return std::string(info.param.name); });

// The record read from this processor gives the choice the compiler's own detection gives.
TEST(X86FeaturesTest, ThisProcessorsRegistersGiveTheProgramsChoice) {
  EXPECT_EQ(NameOf(X86PathFor(ReadX86Features())), NameOf(ChosenPath()));
}
#endif

// A path this build does not compile is named so, never runs, and scans as the plain scan does.
TEST(DivisorScanDispatchTest, APathNotCompiledFallsBackToThePlainScan) {
  int not_compiled = 0;
  for (const ScanPath path :
       {ScanPath::Plain, ScanPath::ScalarSteps, ScanPath::Sse2, ScanPath::Avx2, ScanPath::Avx512,
        ScanPath::Neon, ScanPath::Vsx, ScanPath::Vx}) {
    const auto compiled = CompiledPaths();
    if (std::any_of(compiled.begin(), compiled.end(),
                    [path](const CompiledPath& row) { return row.path == path; })) {
      continue;
    }
    ++not_compiled;
    EXPECT_EQ(NameOf(path), "not compiled");
    EXPECT_FALSE(ProcessorRuns(path));
    EXPECT_EQ(ScanDivisorsWith(path, 2147483646, 1, 1'000'000),
              ScanDivisorsPlain(2147483646, 1, 1'000'000));
  }
  EXPECT_GT(not_compiled, 0);
}

// The cost of each program's decision: primetest asks for every candidate from 2 to n - 1,
// perfecttest for every one from 1 to n div 2, and the divisors found are all the divisors in
// those ranges, the largest among them.
TEST(ProgramScanTest, EachProgramScansItsWholeRange) {
  for (const std::int32_t n : {3, 4, 9, 12, 2147483647, 2147483646, 2147483645, 1073741824}) {
    EXPECT_EQ(DivisorsBelow(n), DivisorsBetweenOneAndN(n)) << n;
    EXPECT_EQ(DivisorsUpToHalf(n), ProperDivisors(n)) << n;
  }
  EXPECT_EQ(DivisorsBelow(2), (Divisors{}));
  EXPECT_EQ(DivisorsBelow(-7), (Divisors{}));
  EXPECT_EQ(DivisorsUpToHalf(1), (Divisors{}));
}

TEST(DivisorScanOracleTest, KnowsTheSumsOfTheDescription) {
  EXPECT_EQ(ProperDivisors(2147483646).sum, 3898507266U);
  EXPECT_EQ(ProperDivisors(220), (Divisors{11, 284}));
  EXPECT_EQ(ProperDivisors(2147483647), (Divisors{1, 1}));
}

}  // namespace
}  // namespace trial
