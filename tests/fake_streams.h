// A scripted stand-in for the platform's standard streams: input arrives in the chunks the test
// chooses, reads and writes can fail on demand, and every write is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/platform.h"

namespace console::test {

class FakeStreams final : public StreamPlatform {
 public:
  // One platform read: delivers bytes, or fails with error when it is non-zero. A read with no
  // step left reports the end of input.
  struct ReadStep {
    std::string bytes;
    std::int32_t error = 0;
  };

  FakeStreams& Deliver(std::string bytes) {
    reads_.push_back({std::move(bytes), 0});
    return *this;
  }
  FakeStreams& FailRead(std::int32_t error) {
    reads_.push_back({{}, error});
    return *this;
  }
  // Standard output's kind, as the platform tells it.
  FakeStreams& OutputKind(StreamKind kind) {
    output_kind_ = kind;
    return *this;
  }
  // The write with this index (0 is the first) fails with error.
  FakeStreams& FailWrite(std::size_t index, std::int32_t error) {
    write_failures_.push_back({index, error});
    return *this;
  }
  // Closing standard output fails with error.
  FakeStreams& FailClose(std::int32_t error) {
    close_error_ = error;
    return *this;
  }
  FakeStreams& CannotOpen(StandardStream stream) {
    unobtainable_.push_back(stream);
    return *this;
  }

  OpenResult OpenStandard(StandardStream stream) override {
    ++opens_;
    for (const StandardStream missing : unobtainable_) {
      if (missing == stream) return {};
    }
    return {.ok = true, .handle = {static_cast<std::intptr_t>(stream)}};
  }

  ReadResult Read(StreamHandle /*handle*/, std::span<unsigned char> bytes) override {
    ++reads_made_;
    if (reads_.empty()) return {};
    ReadStep& step = reads_.front();
    if (step.error != 0) {
      const std::int32_t error = step.error;
      reads_.pop_front();
      return {.count = 0, .error = error};
    }
    const std::size_t count = std::min(bytes.size(), step.bytes.size());
    step.bytes.copy(reinterpret_cast<char*>(bytes.data()), count);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) reads_.pop_front();
    return {.count = count, .error = 0};
  }

  std::int32_t Write(StreamHandle /*handle*/, std::span<const unsigned char> bytes) override {
    const std::size_t index = writes_.size();
    writes_.push_back({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    for (const auto& [failing, error] : write_failures_) {
      if (failing == index) return error;
    }
    return 0;
  }

  StreamKind KindOf(StreamHandle /*handle*/) override { return output_kind_; }

  void Release(StreamHandle /*handle*/) override { ++releases_; }

  std::int32_t Close(StreamHandle /*handle*/) override {
    ++closes_;
    return close_error_;
  }

  // Every platform write, in order, as handed over (failed ones included).
  const std::vector<std::string>& Writes() const { return writes_; }
  int ReadsMade() const { return reads_made_; }
  int Releases() const { return releases_; }
  int Closes() const { return closes_; }
  int Opens() const { return opens_; }

 private:
  struct WriteFailure {
    std::size_t index;
    std::int32_t error;
  };

  std::deque<ReadStep> reads_;
  StreamKind output_kind_ = StreamKind::FileOrPipe;
  std::vector<WriteFailure> write_failures_;
  std::vector<StandardStream> unobtainable_;
  std::vector<std::string> writes_;
  int reads_made_ = 0;
  int releases_ = 0;
  int closes_ = 0;
  std::int32_t close_error_ = 0;
  int opens_ = 0;
};

}  // namespace console::test
