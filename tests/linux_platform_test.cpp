// The Linux platform layer on real descriptors: signals, short writes, device kinds, locations.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "console/platform.h"

namespace console {
namespace {

volatile std::sig_atomic_t interruptions = 0;

extern "C" void CountInterruption(int /*signal*/) { interruptions = interruptions + 1; }

// Installs a SIGUSR1 handler without SA_RESTART, so that blocked calls fail with EINTR or
// return short, and sends the signal to one thread for as long as asked.
class InterruptingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interruptions = 0;
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous_), 0);
    ASSERT_EQ(::pipe(pipe_), 0);
    ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::sigaction(SIGUSR1, &previous_, nullptr);
    for (const int fd : pipe_) ::close(fd);
  }

  // Keeps interrupting target until done is set.
  std::thread Interrupter(pthread_t target, const std::atomic<bool>& done) {
    return std::thread([target, &done] {
      while (!done) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  // Reads the pipe while this thread is interrupted again and again; the bytes come only once
  // the interruptions have been seen.
  ReadResult ReadWhileInterrupted(std::span<unsigned char> buffer) {
    std::atomic<bool> done = false;
    std::thread interrupter = Interrupter(::pthread_self(), done);
    std::thread writer([this, &done] {
      while (interruptions < 20 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(::write(pipe_[1], "17\n", 3), 3);
    });
    const ReadResult read = SystemStreams().Read({pipe_[0]}, buffer);
    done = true;
    interrupter.join();
    writer.join();
    return read;
  }

  // Writes the bytes while this thread is interrupted again and again, and a reader thread
  // reads the pipe to its end as it likes: it may wait for the interruptions. Returns the
  // write's result.
  std::int32_t WriteWhileInterrupted(std::string_view bytes,
                                     const std::function<void(const std::atomic<bool>&)>& read) {
    std::atomic<bool> done = false;
    std::thread reader([&read, &done] { read(done); });
    std::thread interrupter = Interrupter(::pthread_self(), done);
    const std::int32_t error = SystemStreams().Write(
        {pipe_[1]}, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    done = true;
    interrupter.join();
    ::close(pipe_[1]);
    pipe_[1] = -1;
    reader.join();
    return error;
  }

  int pipe_[2] = {-1, -1};

 private:
  struct sigaction previous_ {};
};

TEST_F(InterruptingTest, AnInterruptedReadIsRetried) {
  unsigned char buffer[128];
  const ReadResult read = ReadWhileInterrupted(buffer);
  EXPECT_EQ(read.error, 0);
  ASSERT_EQ(read.count, 3U);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "17\n");
}

TEST_F(InterruptingTest, AWriteIsCompletedAcrossInterruptionsAndShortWrites) {
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string received;
  const std::int32_t error = WriteWhileInterrupted(data, [this, &received](const auto& /*done*/) {
    char chunk[65536];
    for (ssize_t got; (got = ::read(pipe_[0], chunk, sizeof chunk)) != 0;) {
      if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
      // A slow peer: the pipe stays full, so a write often starts blocked and is interrupted
      // before it takes anything (EINTR) or after it took part of its bytes (a short write).
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  });
  EXPECT_EQ(error, 0);
  EXPECT_GT(interruptions, 0);
  EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
}

// A stream that another program left non-blocking is waited for; a signal that interrupts the
// wait does not end it, in either direction.
TEST_F(InterruptingTest, AnInterruptedWaitForANonBlockingPipeIsRetried) {
  for (const int fd : pipe_) ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  unsigned char buffer[128];
  const ReadResult read = ReadWhileInterrupted(buffer);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.count, 3U);
  // The pipe full: the write waits for room, under interruptions, until a reader makes some.
  std::string filling(1 << 16, 'f');
  while (::write(pipe_[1], filling.data(), filling.size()) > 0) {
  }
  interruptions = 0;
  std::size_t drained = 0;
  const std::string_view answer = "chislo 6 sovershennoe\r\n";
  const std::int32_t error = WriteWhileInterrupted(answer, [this, &drained](const auto& done) {
    while (interruptions < 20 && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipe_[0], chunk, sizeof chunk)) != 0;) {
      if (got > 0) drained += static_cast<std::size_t>(got);
      if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // nothing yet
    }
  });
  EXPECT_EQ(error, 0);
  EXPECT_GT(drained, answer.size());
}

TEST(LinuxStreamsTest, FailuresGiveTheSystemsErrorNumbers) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const unsigned char byte = 'x';
  EXPECT_EQ(SystemStreams().Write({fds[1]}, {&byte, 1}), EPIPE);
  ::close(fds[1]);
  unsigned char buffer[1];
  EXPECT_EQ(SystemStreams().Read({fds[1]}, buffer).error, EBADF);  // closed by now
}

TEST(LinuxStreamsTest, TellsCharacterDevicesFromFilesAndPipes) {
  const int null_device = ::open("/dev/null", O_WRONLY);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(SystemStreams().KindOf({null_device}), StreamKind::CharacterDevice);
  EXPECT_EQ(SystemStreams().KindOf({fds[0]}), StreamKind::FileOrPipe);
  ::close(null_device);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(SystemStreams().KindOf({fds[0]}), StreamKind::Unknown);
}

[[gnu::noinline]] void SomeFunction() { asm volatile(""); }

std::string FileNameOf(std::string_view path) {
  return std::string(path.substr(path.rfind('/') + 1));
}

// The loader's own account of the same addresses: the module's file and its load address.
TEST(LinuxLocateCodeTest, AgreesWithTheDynamicLoader) {
  // getppid: a C library function that no sanitizer replaces with one of its own.
  for (const void* address :
       {reinterpret_cast<const void*>(&SomeFunction), reinterpret_cast<const void*>(&::getppid)}) {
    Dl_info loader{};
    ASSERT_NE(::dladdr(address, &loader), 0);
    const CodeLocation here = LocateCode(address);
    EXPECT_EQ(here.offset, reinterpret_cast<std::uintptr_t>(address) -
                               reinterpret_cast<std::uintptr_t>(loader.dli_fbase));
    EXPECT_EQ(here.module_name.View(), FileNameOf(loader.dli_fname));
    EXPECT_EQ(LocateCode(address).offset, here.offset);  // the same on every call
  }
  EXPECT_EQ(LocateCode(reinterpret_cast<const void*>(&SomeFunction)).module_name.View(),
            "unit_tests");
}

TEST(LinuxLocateCodeTest, AnAddressOutsideEveryModuleHasNoModule) {
  int on_the_stack = 0;
  EXPECT_EQ(LocateCode(&on_the_stack).module_name.View(), "");
}

}  // namespace
}  // namespace console
