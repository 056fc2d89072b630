/*
 * Compares the exact list of platform writes an OutputWriter makes, so that the block boundaries
 * show as well as the text. Output gathers in a buffer of 128 bytes that leaves when it is full; a
 * shorter rest goes to a character device at a line end or FlushOutput, but to a file or pipe only
 * at DrainOutput. The first write opens standard output, so the tests set its kind and its
 * failures before that. Errors turn up in the pending I/O code, and a failed write is still
 * recorded among the writes.
 */
#include "console/output_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pending_io_code.h"
#include "fake_streams.h"
#include "pending_code_fixture.h"

namespace console::test {
namespace {

using Writes = std::vector<std::string>;

constexpr std::int32_t kEPIPE = 32;

class OutputWriterTest : public PendingCodeTest {
 protected:
  FakeStreams streams;
  OutputWriter writer{streams};
};

TEST_F(OutputWriterTest, AFileOrPipeGetsBlocksOf128AndTheRestOnlyWhenDrained) {
  const std::string text(300, 'a');
  writer.WriteText(text.substr(0, 100));
  writer.WriteLineEnd();
  writer.FlushOutput();
  EXPECT_EQ(streams.Writes(), Writes{});

  writer.WriteText(text.substr(0, 200));  // 102 + 200: two full blocks
  ASSERT_EQ(streams.Writes().size(), 2U);
  // The 100 bytes and the line end make 102, so 26 more fill the first block; the second takes 128
  // of the remaining 174, and 46 stay held.
  EXPECT_EQ(streams.Writes()[0], text.substr(0, 100) + "\r\n" + text.substr(0, 26));
  EXPECT_EQ(streams.Writes()[1], std::string(128, 'a'));

  writer.DrainOutput();
  ASSERT_EQ(streams.Writes().size(), 3U);
  EXPECT_EQ(streams.Writes()[2], std::string(46, 'a'));
  writer.DrainOutput();  // nothing held: no write at all
  EXPECT_EQ(streams.Writes().size(), 3U);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(OutputWriterTest, TheBufferIsWrittenTheMomentItHolds128Bytes) {
  writer.WriteText(std::string(127, 'x'));
  EXPECT_TRUE(streams.Writes().empty());
  writer.WriteText("y");
  EXPECT_EQ(streams.Writes(), Writes{std::string(127, 'x') + "y"});
}

TEST_F(OutputWriterTest, AConsoleGetsEachStatementWhenItEnds) {
  streams.OutputKind(StreamKind::CharacterDevice);
  writer.WriteText("vvod n");
  EXPECT_TRUE(streams.Writes().empty());
  writer.WriteLineEnd();
  writer.WriteText("Vvedite");
  writer.FlushOutput();
  // The buffer is already empty, so this second flush adds no write to the list.
  writer.FlushOutput();
  writer.WriteText("chislo ");
  writer.WriteInteger(6);
  writer.WriteText(" sovershennoe");
  writer.WriteLineEnd();
  EXPECT_EQ(streams.Writes(), (Writes{"vvod n\r\n", "Vvedite", "chislo 6 sovershennoe\r\n"}));
}

TEST_F(OutputWriterTest, SixPromptsToAPipeGoOutAs128BytesThenTheRestAtTheEnd) {
  constexpr std::string_view kPrompt = "Vvedite naturalnoe chislo";
  for (int request = 1; request <= 5; ++request) {
    writer.WriteText(kPrompt);
    writer.FlushOutput();
  }
  EXPECT_TRUE(streams.Writes().empty());  // 125 bytes held
  writer.WriteText(kPrompt);
  writer.FlushOutput();
  ASSERT_EQ(streams.Writes().size(), 1U);
  EXPECT_EQ(streams.Writes()[0].size(), 128U);
  // Five prompts of 25 bytes make 125, so the sixth contributes three bytes here and 22 stay held.
  EXPECT_EQ(streams.Writes()[0].substr(125), "Vve");

  writer.WriteText("chislo ");
  writer.WriteInteger(6);
  writer.WriteText(" sovershennoe");
  writer.WriteLineEnd();
  writer.DrainOutput();
  ASSERT_EQ(streams.Writes().size(), 2U);
  EXPECT_EQ(streams.Writes()[1], "dite naturalnoe chislochislo 6 sovershennoe\r\n");
  // The 22 held bytes and 23 for the verdict with its line end.
  EXPECT_EQ(streams.Writes()[1].size(), 45U);
}

TEST_F(OutputWriterTest, AFailedWriteOutLosesTheBlockAndTheRestOfThatOperation) {
  streams.FailWrite(0, kEPIPE);
  writer.WriteText(std::string(100, 'a'));
  writer.WriteText(std::string(100, 'b'));  // the block fails; 72 b's are dropped with it
  EXPECT_EQ(PendingIoCode(), kEPIPE);
  writer.WriteText("later");  // no operation looks at the pending code
  writer.DrainOutput();
  // The failed block held 100 a's and 28 b's; the next text starts in an empty buffer and goes out
  // by itself.
  EXPECT_EQ(streams.Writes(), (Writes{std::string(100, 'a') + std::string(28, 'b'), "later"}));
  // The successful second write does not clear the code.
  EXPECT_EQ(PendingIoCode(), kEPIPE);
}

TEST_F(OutputWriterTest, AFailedFlushLosesTheHeldBytesAndStdoutStaysOpen) {
  streams.OutputKind(StreamKind::CharacterDevice).FailWrite(0, 28);
  writer.WriteText("lost");
  writer.WriteLineEnd();
  EXPECT_EQ(TakePendingIoCode(), 28);
  writer.WriteText("kept");
  writer.FlushOutput();
  EXPECT_EQ(streams.Writes(), (Writes{"lost\r\n", "kept"}));
  EXPECT_EQ(streams.Opens(), 1);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(OutputWriterTest, ALaterFailureReplacesTheCode) {
  streams.OutputKind(StreamKind::CharacterDevice).FailWrite(0, 5).FailWrite(1, kEPIPE);
  writer.WriteText("a");
  writer.FlushOutput();
  writer.WriteText("b");
  writer.FlushOutput();
  EXPECT_EQ(PendingIoCode(), kEPIPE);
}

TEST_F(OutputWriterTest, AnUnobtainableOutputLeaves105AndEveryWriteTriesAgain) {
  streams.CannotOpen(StandardStream::Output);
  writer.WriteText("vvod n");
  EXPECT_EQ(TakePendingIoCode(), kOutputNotObtainable);
  writer.WriteLineEnd();
  EXPECT_EQ(TakePendingIoCode(), kOutputNotObtainable);
  // Nothing was kept from the two failed writes, so there is nothing to drain and no third attempt
  // to open.
  writer.DrainOutput();
  EXPECT_EQ(PendingIoCode(), 0);
  EXPECT_EQ(streams.Opens(), 2);
  EXPECT_TRUE(streams.Writes().empty());
}

TEST_F(OutputWriterTest, AnOutputOfUnknownKindIsReleasedAndLeaves105) {
  streams.OutputKind(StreamKind::Unknown);
  writer.WriteText("vvod n");
  EXPECT_EQ(TakePendingIoCode(), kOutputNotObtainable);
  // The open itself succeeded, so the handle must be given back when its kind cannot be told.
  EXPECT_EQ(streams.Releases(), 1);
  writer.WriteText("x");
  EXPECT_EQ(streams.Releases(), 2);
  EXPECT_TRUE(streams.Writes().empty());
}

TEST_F(OutputWriterTest, ClosingClosesTheOpenedOutputOnceAndRecordsItsFailure) {
  streams.FailClose(5);
  writer.WriteText("Yes");
  writer.DrainOutput();
  writer.CloseOutput();
  EXPECT_EQ(streams.Closes(), 1);
  EXPECT_EQ(TakePendingIoCode(), 5);
  // The stream counts as closed even though closing it failed, so this call does nothing and
  // leaves no code.
  writer.CloseOutput();
  EXPECT_EQ(streams.Closes(), 1);
  EXPECT_EQ(PendingIoCode(), 0);
}

// An output never opened, or one that could not be, was never the program's to close.
TEST_F(OutputWriterTest, ClosingAnOutputNotOpenedClosesNothing) {
  writer.CloseOutput();
  // From here the open succeeds but the kind is refused; the handle goes back through Release, so
  // CloseOutput has nothing to close.
  streams.OutputKind(StreamKind::Unknown);
  writer.WriteText("vvod n");
  EXPECT_EQ(TakePendingIoCode(), kOutputNotObtainable);
  writer.CloseOutput();
  EXPECT_EQ(streams.Closes(), 0);
  EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(OutputWriterTest, FlushAndDrainNeverOpenStandardOutput) {
  writer.FlushOutput();
  writer.DrainOutput();
  EXPECT_EQ(streams.Opens(), 0);
  EXPECT_EQ(PendingIoCode(), 0);
}

struct IntegerCase {
  std::int32_t value;
  std::string text;
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.value; }

class WriteIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(WriteIntegerTest, WritesPlainDecimal) {
  FakeStreams streams;
  OutputWriter writer{streams};
  writer.WriteInteger(GetParam().value);
  // The fake's default kind is a file or pipe, so the digits stay in the buffer until this call.
  writer.DrainOutput();
  EXPECT_EQ(streams.Writes(), Writes{GetParam().text});
}

// 0 must still give one digit, and INT32_MIN has no positive counterpart in 32 bits, so negating
// it as a std::int32_t would overflow.
INSTANTIATE_TEST_SUITE_P(Values, WriteIntegerTest,
                         ::testing::Values(IntegerCase{0, "0"}, IntegerCase{6, "6"},
                                           IntegerCase{-5, "-5"}, IntegerCase{10, "10"},
                                           IntegerCase{INT32_MAX, "2147483647"},
                                           IntegerCase{INT32_MIN, "-2147483648"}));

}  // namespace
}  // namespace console::test
