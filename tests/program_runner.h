// Runs a built program as a real process on real standard streams and collects what it did.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console::test {

enum class InputSetup {
  Pipe,    // the input bytes through a pipe, closed after them
  File,    // the input bytes in a regular file
  Closed,  // descriptor 0 closed
};

enum class OutputSetup {
  Pipe,        // collected through a pipe
  File,        // a regular file, read back afterwards
  DevNull,     // the null device
  DevFull,     // a device on which every write fails with ENOSPC
  Closed,      // descriptor 1 closed
  BrokenPipe,  // a pipe whose reading end is already closed
  SmallFile,   // a regular file that may not grow past a few bytes (RLIMIT_FSIZE)
};

// A resource limit the program starts with (setrlimit's resource and value). The run has a
// fixed address layout and an environment of nothing but padding, so that the same limit gives
// the same run.
struct ResourceLimit {
  int resource = -1;  // -1: none
  unsigned long value = 0;
  std::size_t stack_shift = 0;  // bytes of padding in the environment, which lies on the stack
};

// The setup's name, for a test's trace.
std::string NameOf(OutputSetup setup);

// A system call of the program's that the kernel answers at once without making it, on one
// descriptor: a write that takes nothing (as no file system should answer), or a close that
// fails (as a network file system may, after accepting every write).
struct SystemCallFault {
  enum class Call { None, Write, Close };
  Call call = Call::None;
  int fd = -1;
  int error = 0;  // what the call fails with; 0 for a write: it returns 0
};

inline SystemCallFault WriteTakesNothing(int fd) {
  return {.call = SystemCallFault::Call::Write, .fd = fd};
}
inline SystemCallFault CloseFails(int fd, int error) {
  return {.call = SystemCallFault::Call::Close, .fd = fd, .error = error};
}

struct RunSetup {
  std::string input{};
  std::string trace_file{};       // when set, the program runs under strace, writing its trace here
  bool trace_every_call = false;  // every system call in the trace, not the streams' alone
  InputSetup input_setup = InputSetup::Pipe;
  OutputSetup output_setup = OutputSetup::Pipe;
  bool error_closed = false;  // descriptor 2 closed instead of a pipe
  ResourceLimit limit{};
  int working_directory = -1;  // a directory descriptor to start in; -1: the test's own
  // A run with a fault gets 10 seconds of processor time: one that spins on it fails, and
  // does not hang the test.
  SystemCallFault fault{};
  // The program starts in a mount namespace of its own, with an empty /proc over the system's.
  bool proc_hidden = false;
};

struct RunResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;     // standard output, where it could be collected
  std::string err;     // standard error, always through a pipe
};

// A program and its arguments; the first word is looked up on PATH unless it holds a slash.
using Command = std::vector<std::string>;

RunResult RunProgram(const Command& command, const RunSetup& setup);

// Whether this system lets a child start without address randomisation (a sandbox may forbid it);
// without it a limited run is not repeatable.
bool CanFixAddressLayout();

// Whether this system lets a child cover /proc in a mount namespace of its own (a sandbox, or a
// user without the right, may not).
bool CanHideProc();

// One read, write or close of a standard stream, as strace saw it.
struct StreamCall {
  enum class Kind { Read, Write, Close };
  Kind kind = Kind::Read;
  int fd = -1;
  long requested = 0;  // bytes; none for a close
  long result = 0;

  bool Write() const { return kind == Kind::Write; }
  bool Read() const { return kind == Kind::Read; }
};

// The reads, writes and closes of descriptors 0, 1 and 2 in a trace, in order.
std::vector<StreamCall> StreamCallsIn(const std::string& trace_file);
bool HaveStrace();

enum class Channel {
  Terminal,  // standard input and output are one pseudo-terminal, in raw mode
  // The same terminal in non-canonical mode with MIN 0 and TIME 0, as a full-screen program
  // that crashed leaves it: a read returns at once, with nothing while nothing has been typed.
  TerminalAnsweringAtOnce,
  TerminalOutput,    // standard output is a pseudo-terminal, standard input a pipe
  Pipes,             // standard input and output are two pipes
  NonBlockingPipes,  // the same, left non-blocking (O_NONBLOCK) on the program's side
};

// A session with a running program: the test types, and reads what the program shows.
class InteractiveSession {
 public:
  InteractiveSession(const Command& command, Channel channel);
  ~InteractiveSession();
  InteractiveSession(const InteractiveSession&) = delete;
  InteractiveSession& operator=(const InteractiveSession&) = delete;

  // Reads until the bytes shown since the last wait end with expected; false when the program
  // stops showing anything first.
  bool WaitFor(std::string_view expected);
  void Type(std::string_view keys);
  void Signal(int signal_number) const;
  // Ends the input (pipes only), waits for the end, and returns the exit code and what was
  // shown after the last WaitFor.
  int Finish(std::string& rest);
  std::string ErrorOutput() const { return err_; }
  // Whether the program is still running.
  bool Running();
  // Waits until the program sleeps, blocked in a system call, or has ended; true for the first.
  // Reads the process's state: no clock decides.
  bool WaitUntilBlocked();
  // Waits until the program is blocked in a read of its standard input, or has ended; true for
  // the first. Reads the system call the process sleeps in, which an emulator that makes its
  // guest's calls as its own (qemu-user) shows too.
  bool WaitUntilReadingInput();
  // Closes the test's side of the terminal: the program's reads and writes of it fail from now.
  void HangUp();
  // Ends the input pipe of a TerminalOutput session.
  void EndInput();

 private:
  int to_program_ = -1;
  int from_program_ = -1;  // the same descriptor as to_program_ for a terminal
  int terminal_ = -1;      // the test's side of the pseudo-terminal, if there is one
  int error_pipe_ = -1;
  int pid_ = -1;
  std::optional<int> exit_code_;
  std::string shown_;
  std::string err_;
};

}  // namespace console::test
