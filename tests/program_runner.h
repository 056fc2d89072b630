// Runs a built program as a real process on real standard streams and collects what it did.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console::testing {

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

struct RunSetup {
  std::string input;
  InputSetup input_setup = InputSetup::Pipe;
  OutputSetup output_setup = OutputSetup::Pipe;
  bool error_closed = false;  // descriptor 2 closed instead of a pipe
};

struct RunResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;     // standard output, where it could be collected
  std::string err;     // standard error, always through a pipe
};

RunResult RunProgram(const std::string& path, const RunSetup& setup);

// A session with a program whose standard input and output are a pseudo-terminal in raw mode.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& path);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads from the terminal until the bytes shown so far end with expected; false when the
  // program stops showing anything first.
  bool WaitFor(std::string_view expected);
  void Type(std::string_view keys);
  // Waits for the end; returns the exit code and what was shown after the last WaitFor.
  int Finish(std::string& rest);
  std::string ErrorOutput() const { return err_; }
  // Whether the program is still running.
  bool Running();

 private:
  int master_ = -1;
  int error_pipe_ = -1;
  int pid_ = -1;
  std::optional<int> exit_code_;
  std::string shown_;
  std::string err_;
};

}  // namespace console::testing
