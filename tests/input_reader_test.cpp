/*
 * Checks how InputReader turns a byte stream into integers, lines and an end of input. A test
 * scripts a FakeStreams with chunks and failures, then calls ReadInteger and SkipLine in turn;
 * both draw on the reader's one buffer, so what one call leaves unread is what the next one sees.
 * Values come back as results, while errors show up in the pending code, which is looked at
 * through free functions rather than the reader. The number of platform reads tells whether the
 * reader asked for more than it needed.
 */
#include "console/input_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "console/pending_io_code.h"
#include "fake_streams.h"
#include "pending_code_fixture.h"

namespace console::test {
namespace {

// Passed to FailRead and expected back unchanged as the pending code, so a read error is not
// translated on its way.
constexpr std::int32_t kEIO = 5;

class InputReaderTest : public PendingCodeTest {
 protected:
  FakeStreams streams;
  // Must stay below streams: members are built in order of declaration, and the reader is made
  // from the streams.
  InputReader reader{streams};
};

TEST_F(InputReaderTest, ReadsOneNumberAndSkipLineTakesTheLineEnd) {
  streams.Deliver("17\r\n8\r\n");
  EXPECT_EQ(reader.ReadInteger(), 17);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 8);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, PassesOverBlankLinesAndControlBytes) {
  // The length is given because a string built from the pointer alone would stop at the \0, and
  // the 17 would never be delivered.
  streams.Deliver(std::string("\r\n\n  \t \0\x01\x1f 17  \r\n", 18));
  EXPECT_EQ(reader.ReadInteger(), 17);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, SkipLineDiscardsTheRestOfTheLine) {
  streams.Deliver("5 7 abc\r\n9\n");
  EXPECT_EQ(reader.ReadInteger(), 5);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 9);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, ALoneCarriageReturnDoesNotEndTheLine) {
  // The \r ends the token 12 but not the line, so SkipLine discards "\r34\n" and 56 comes next.
  streams.Deliver("12\r34\n56\n");
  EXPECT_EQ(reader.ReadInteger(), 12);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 56);
}

// The blank that ends a token stays the next byte of the input, for SkipLine: where it is the
// line end, SkipLine takes just it, and the next line's number is read. Taken with the token,
// the line end would leave SkipLine the next line to discard.
struct BlankCase {
  // Becomes part of the test's name, which GoogleTest wants unique and free of blanks and
  // punctuation, so the blank itself cannot serve.
  const char* name;
  const char* blank;
  std::int32_t after_skip_line;  // the number read after the token and SkipLine
};

// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const BlankCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter from WithParamInterface, not TestWithParam, because PendingCodeTest already
// brings in the ::testing::Test base.
class BlankAfterATokenTest : public PendingCodeTest,
                             public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankAfterATokenTest, TheBlankIsLeftInTheInput) {
  FakeStreams streams;
  InputReader reader{streams};
  // With a space the input is "12 34\n56\n": SkipLine discards " 34\n" and 56 follows. With a line
  // feed it takes just that byte, and 34 follows.
  streams.Deliver(std::string("12") + GetParam().blank + "34\n56\n");
  EXPECT_EQ(reader.ReadInteger(), 12);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), GetParam().after_skip_line);
  EXPECT_EQ(PendingIoCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Blanks, BlankAfterATokenTest,
                         ::testing::Values(BlankCase{"LineFeed", "\n", 34},
                                           BlankCase{"CarriageReturnLineFeed", "\r\n", 34},
                                           BlankCase{"Space", " ", 56}, BlankCase{"Tab", "\t", 56}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputReaderTest, AMalformedTokenLeavesCode106AndReadingGoesOn) {
  streams.Deliver("abc tail\n42\n");
  reader.ReadInteger();
  EXPECT_EQ(TakePendingIoCode(), kInvalidNumericInput);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 42);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, ATokenEndsAfter32BytesAndTheRestStaysUnread) {
  // 33 ones: the first 32 are out of range; the 33rd is left for SkipLine.
  streams.Deliver(std::string(33, '1') + "\n7\n");
  reader.ReadInteger();
  EXPECT_EQ(TakePendingIoCode(), kInvalidNumericInput);
  // Takes the leftover 1 along with the line end; without this call the next read would give 1,
  // not 7.
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 7);
}

TEST_F(InputReaderTest, The33rdTokenByteIsNotPartOfTheNumber) {
  streams.Deliver(std::string(32, '0') + "5\n");
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_EQ(PendingIoCode(), 0);
  // The 5 is the next byte: a second read sees it as a token of its own.
  EXPECT_EQ(reader.ReadInteger(), 5);

  // The limit from its other side: after 31 zeros the 5 is the 32nd byte and still belongs to the
  // number.
  FakeStreams thirty_one;
  thirty_one.Deliver(std::string(31, '0') + "5\n");
  EXPECT_EQ(InputReader(thirty_one).ReadInteger(), 5);
}

TEST_F(InputReaderTest, ANumberSplitAcrossTwoReadsIsOneToken) {
  streams.Deliver("12").Deliver("34\r\n").Deliver("\n");
  EXPECT_EQ(reader.ReadInteger(), 1234);
  reader.SkipLine();
  // The first two chunks hold the whole line, so the third is never asked for.
  EXPECT_EQ(streams.ReadsMade(), 2);
}

TEST_F(InputReaderTest, ATokenEndingAReadIsCompleteAndTheLineEndComesWithTheNext) {
  streams.Deliver("12").Deliver("\r\n5\n");
  EXPECT_EQ(reader.ReadInteger(), 12);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 5);
}

TEST_F(InputReaderTest, ReadsAskForAtMost128BytesAndOnlyWhenTheBufferIsUsedUp) {
  // FakeStreams hands out no more than the span it is given and keeps the rest of the 203 bytes
  // for the next read, so the count below depends on the size asked for.
  streams.Deliver(std::string(200, ' ') + "42\n");
  EXPECT_EQ(reader.ReadInteger(), 42);
  EXPECT_EQ(streams.ReadsMade(), 2);  // 128 + 75 bytes
}

TEST_F(InputReaderTest, EmptyInputReadsAsZeroAndTheEndIsFinal) {
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_EQ(PendingIoCode(), 0);
  EXPECT_TRUE(reader.InputEnded());
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 0);
  // The one read that met the end is remembered: neither SkipLine nor the second ReadInteger goes
  // back to the platform.
  EXPECT_EQ(streams.ReadsMade(), 1);
}

TEST_F(InputReaderTest, TheEndOfInputMarkerEndsTheInputWhereverItStands) {
  // The literal is in two pieces because \x takes in all the hex digits that follow: joined, the
  // escape would be \x1a34.
  streams
      .Deliver(
          "12\x1a"
          "34\r\n")
      .Deliver("56\n");
  EXPECT_EQ(reader.ReadInteger(), 12);
  reader.SkipLine();
  EXPECT_EQ(reader.ReadInteger(), 0);
  reader.SkipLine();
  EXPECT_TRUE(reader.InputEnded());
  EXPECT_EQ(streams.ReadsMade(), 1);  // nothing behind the marker is ever asked for
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, TheMarkerAmongTheBlanksGivesZero) {
  streams.Deliver("  \n\x1a 17\n");
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_EQ(PendingIoCode(), 0);
  EXPECT_EQ(reader.ReadInteger(), 0);
}

TEST_F(InputReaderTest, InputEndingWithoutALineEndEndsTheTokenAndTheLine) {
  streams.Deliver("7");
  EXPECT_EQ(reader.ReadInteger(), 7);
  EXPECT_TRUE(reader.InputEnded());  // met while looking for the token's end
  reader.SkipLine();
  reader.SkipLine();
  // One read for the 7 and one that reports the end; the two SkipLine calls add none.
  EXPECT_EQ(streams.ReadsMade(), 2);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(InputReaderTest, AMarkerNoRequestHasReachedIsNotTheEndYet) {
  // The same as input that simply ends after the line: the end counts once a request meets it.
  streams.Deliver("12\n\x1a");
  EXPECT_EQ(reader.ReadInteger(), 12);
  reader.SkipLine();
  EXPECT_FALSE(reader.InputEnded());
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_TRUE(reader.InputEnded());
}

TEST_F(InputReaderTest, TheEndIsNotMetBeforeAReadReportsIt) {
  streams.Deliver("7\n");
  EXPECT_EQ(reader.ReadInteger(), 7);
  reader.SkipLine();
  // InputEnded does not look ahead, so a caller looping on it gets one more ReadInteger, which
  // returns 0, before it turns true.
  EXPECT_FALSE(reader.InputEnded());
  EXPECT_EQ(streams.ReadsMade(), 1);
}

TEST_F(InputReaderTest, AReadErrorBeforeTheTokenGivesZeroAndTheNextRequestReadsAgain) {
  streams.FailRead(kEIO).Deliver("8\n");
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_EQ(TakePendingIoCode(), kEIO);
  // Unlike the end of input, an error is not remembered, which is why the next request reads
  // again.
  EXPECT_FALSE(reader.InputEnded());
  EXPECT_EQ(reader.ReadInteger(), 8);
  EXPECT_EQ(PendingIoCode(), 0);
  EXPECT_EQ(streams.ReadsMade(), 2);
}

TEST_F(InputReaderTest, AReadErrorInsideATokenEndsItAndABadRestReplacesTheCode) {
  streams.Deliver("12").FailRead(kEIO).Deliver("3\n");
  EXPECT_EQ(reader.ReadInteger(), 12);
  EXPECT_EQ(TakePendingIoCode(), kEIO);

  // Here the token cut off by the error is malformed too. Its code is set after the read error's
  // and replaces it, whereas the valid 12 above left the read error's code standing.
  FakeStreams cut_short;
  cut_short.Deliver("0x").FailRead(kEIO);
  InputReader(cut_short).ReadInteger();
  EXPECT_EQ(TakePendingIoCode(), kInvalidNumericInput);
}

TEST_F(InputReaderTest, SkipLineStopsAtAReadErrorAndLeavesTheCode) {
  streams.Deliver("1 abc").FailRead(kEIO).Deliver("def\n2\n");
  EXPECT_EQ(reader.ReadInteger(), 1);
  reader.SkipLine();
  EXPECT_EQ(TakePendingIoCode(), kEIO);
  // The first call discarded " abc" and stopped at the error without having seen a line end; this
  // one discards "def\n", which would otherwise be read as a malformed token.
  reader.SkipLine();  // the rest of the line, read anew
  EXPECT_EQ(reader.ReadInteger(), 2);
}

TEST_F(InputReaderTest, AnUnobtainableInputLeaves104AndTheNextRequestTriesAgain) {
  streams.CannotOpen(StandardStream::Input);
  EXPECT_EQ(reader.ReadInteger(), 0);
  EXPECT_EQ(TakePendingIoCode(), kInputNotObtainable);
  reader.SkipLine();
  EXPECT_EQ(TakePendingIoCode(), kInputNotObtainable);
  EXPECT_FALSE(reader.InputEnded());
  // One attempt for each request, ReadInteger and SkipLine alike: a failed opening is neither kept
  // nor taken for the end of input.
  EXPECT_EQ(streams.Opens(), 2);
  EXPECT_EQ(streams.ReadsMade(), 0);
}

TEST_F(InputReaderTest, NothingIsReadBeforeTheFirstRequest) {
  streams.Deliver("1\n");
  // Asking about the end opens nothing; the stream is obtained by the first ReadInteger or
  // SkipLine.
  EXPECT_FALSE(reader.InputEnded());
  EXPECT_EQ(streams.Opens(), 0);
  EXPECT_EQ(streams.ReadsMade(), 0);
}

}  // namespace
}  // namespace console::test
