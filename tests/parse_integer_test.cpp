/*
 * Hands tokens to ParseInteger as plain bytes, with no reader or stream around it, and compares
 * the number or the rejection that comes back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/input_reader.h"

namespace {

struct TokenCase {
  std::string token;
  std::optional<std::int32_t> value;  // nothing: rejected
};

// GoogleTest finds this by argument-dependent lookup; the quotes make an empty token visible in
// its messages.
void PrintTo(const TokenCase& c, std::ostream* out) { *out << '"' << c.token << '"'; }

class ParseIntegerTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ParseIntegerTest, AcceptsExactlyTheIntegerSyntax) {
  const TokenCase& c = GetParam();
  // The cast gives the parser unsigned bytes, so \xb9 arrives as 185 whatever the sign of char; an
  // empty token becomes an empty span.
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.token.data());
  EXPECT_EQ(console::ParseInteger({bytes, c.token.size()}), c.value);
}

// Converts to an empty optional, which is what ParseInteger returns for a rejected token.
constexpr std::nullopt_t kRejected = std::nullopt;

// Decimal digits are held to the signed range, so 2147483648 is accepted only with a minus.
// Hexadecimal digits may fill all 32 bits: $FFFFFFFF is -1, and -$80000001 takes the pattern for
// -2147483647 and negates it to 2147483647. INT32_MIN negated stays INT32_MIN. The limit is the
// value and not the digit count, so $0FFFFFFFF passes while $100000000, which needs a 33rd bit, is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ParseIntegerTest,
    ::testing::Values(
        // Decimal, with the bounds of the range.
        TokenCase{"0", 0}, TokenCase{"-0", 0}, TokenCase{"+0", 0}, TokenCase{"00", 0},
        TokenCase{"00012", 12}, TokenCase{"+12", 12}, TokenCase{"2147483647", 2147483647},
        TokenCase{"2147483648", kRejected}, TokenCase{"-2147483648", INT32_MIN},
        TokenCase{"-2147483649", kRejected}, TokenCase{"99999999999999999999", kRejected},
        TokenCase{"00000000000000000000000000000005", 5},
        // Hexadecimal with every prefix; the pattern is two's complement, "-" negates it.
        TokenCase{"$10", 16}, TokenCase{"-$10", -16}, TokenCase{"-X10", -16}, TokenCase{"x1F", 31},
        TokenCase{"X1f", 31}, TokenCase{"0x1f", 31}, TokenCase{"0X1F", 31}, TokenCase{"+0x1f", 31},
        TokenCase{"+x1f", 31}, TokenCase{"-0x1f", -31}, TokenCase{"$aF", 175},
        TokenCase{"$7FFFFFFF", 2147483647}, TokenCase{"$80000000", INT32_MIN},
        TokenCase{"-$80000000", INT32_MIN}, TokenCase{"$FFFFFFFF", -1}, TokenCase{"$0FFFFFFFF", -1},
        TokenCase{"-$FFFFFFFF", 1}, TokenCase{"-$80000001", 2147483647},
        TokenCase{"$00000000000000000000000000000001", 1}, TokenCase{"$100000000", kRejected},
        TokenCase{"$FFFFFFFF0", kRejected},
        // Nothing after the sign or the prefix.
        TokenCase{"", kRejected}, TokenCase{"$", kRejected}, TokenCase{"x", kRejected},
        TokenCase{"0x", kRejected}, TokenCase{"0X", kRejected}, TokenCase{"-$", kRejected},
        TokenCase{"-", kRejected}, TokenCase{"+", kRejected},
        // Stray bytes, second signs, misplaced prefixes.
        TokenCase{"12abc", kRejected}, TokenCase{"1.0", kRejected}, TokenCase{"1e3", kRejected},
        TokenCase{"0a", kRejected}, TokenCase{"$1g", kRejected}, TokenCase{"$-5", kRejected},
        TokenCase{"--5", kRejected}, TokenCase{"+-5", kRejected}, TokenCase{"-+5", kRejected},
        TokenCase{"0-1", kRejected}, TokenCase{"00x10", kRejected}, TokenCase{"0$10", kRejected},
        TokenCase{"1\x7f", kRejected}, TokenCase{"\xb9", kRejected}, TokenCase{"$$1", kRejected}));

}  // namespace
