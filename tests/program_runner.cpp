#include "program_runner.h"

#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_files.h"

namespace console::test {
namespace {

// A guard against a program that hangs, not a measurement: far beyond any expected run.
constexpr int kHangGuardMilliseconds = 120'000;
constexpr rlim_t kSmallFileLimit = 5;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::to_string(errno));
}

std::string TemporaryFile(std::string_view contents) {
  std::string name = TemporaryNameTemplate("test");
  const int fd = ::mkstemp(name.data());
  Check(fd >= 0, "mkstemp");
  Check(::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()),
        "write");
  ::close(fd);
  return name;
}

std::string ReadWholeFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  Check(fd >= 0, "open");
  std::string contents;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    contents.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

// Reads every descriptor in fds to its end, appending to the matching string.
void CollectUntilClosed(int out_fd, std::string& out, int err_fd, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, kHangGuardMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    Check(ready > 0, "poll (program hangs)");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

int ExitCodeOf(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kStrace = "/usr/bin/strace";

// The exit code of a child that could not turn address randomisation off.
constexpr int kLayoutNotFixed = 125;

// Turns address randomisation off for what this process starts next.
bool FixAddressLayout() {
  constexpr unsigned long kQuery = 0xffffffff;
  const int persona = ::personality(kQuery);
  return persona >= 0 &&
         ::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) >= 0 &&
         (::personality(kQuery) & ADDR_NO_RANDOMIZE) != 0;
}

// A library preloaded into the test (a build tool's faketime, say) stays out of the program: it
// would open files of its own in the program, and take the descriptors a test has closed.
void LeavePreloadsOut() {
  std::vector<std::string> names;
  // A cleared environment may have no list at all.
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "LD_PRELOAD" || name.starts_with("FAKETIME")) names.emplace_back(name);
  }
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

// The program starts with the signal dispositions a shell would give it: whatever the test
// ignores, the program must survive on its own.
[[noreturn]] void ExecInChild(const Command& command, const std::string& trace_file = {},
                              bool trace_every_call = false) {
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  LeavePreloadsOut();
  Command words;
  if (!trace_file.empty()) {
    words = {kStrace, "-qq", "-e", "signal=none", "-o", trace_file};
    // Every call with its strings whole (a path, say), or the streams' alone.
    const Command calls = trace_every_call ? Command{"-e", "trace=all", "-s", "4096"}
                                           : Command{"-e", "trace=read,write,close"};
    words.insert(words.end(), calls.begin(), calls.end());
    words.emplace_back("--");
  }
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  ::execvp(arguments[0], arguments.data());
  ::_exit(127);
}

bool WriteFile(const char* name, const std::string& contents) {
  const int fd = ::open(name, O_WRONLY);
  const bool written = fd >= 0 && ::write(fd, contents.data(), contents.size()) ==
                                      static_cast<ssize_t>(contents.size());
  if (fd >= 0) ::close(fd);
  return written;
}

// The exit code of a child that could not cover /proc.
constexpr int kProcNotHidden = 124;

// Puts the process in a mount namespace of its own, with an empty /proc; false where the system
// does not let it. A user without the right to make one gets a user namespace of its own first.
bool HideProc() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const std::string uid_map = std::to_string(uid) + ' ' + std::to_string(uid) + " 1";
    const std::string gid_map = std::to_string(gid) + ' ' + std::to_string(gid) + " 1";
    if (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", uid_map) ||
        !WriteFile("/proc/self/gid_map", gid_map)) {
      return false;
    }
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("empty", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Calls in i386's system call table, by which a 32-bit x86 program (an i386 distribution's)
// calls on an x86-64 kernel.
constexpr unsigned kI386Read = 3;
constexpr unsigned kI386Write = 4;
constexpr unsigned kI386Close = 6;

// Makes the kernel answer the fault's call on its descriptor at once, for this process and what
// it starts: a filter of system calls (seccomp), which needs no privilege. Each call is known by
// its number in the table of the caller's architecture: this machine's, or i386's.
bool InstallFault(const SystemCallFault& fault) {
  const bool write = fault.call == SystemCallFault::Call::Write;
  const unsigned call = write ? SYS_write : SYS_close;
  const unsigned i386_call = write ? kI386Write : kI386Close;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, i386_call, 2, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fault.fd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(fault.error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{.len = sizeof program / sizeof program[0], .filter = program};
  constexpr rlimit kProcessorGuard{10, 11};
  return ::setrlimit(RLIMIT_CPU, &kProcessorGuard) == 0 &&
         ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

void MoveTo(int fd, int target) {
  if (fd == target) return;
  ::dup2(fd, target);
  ::close(fd);
}

}  // namespace

std::string NameOf(OutputSetup setup) {
  switch (setup) {
    case OutputSetup::Pipe: return "output to a pipe";
    case OutputSetup::File: return "output to a file";
    case OutputSetup::DevNull: return "output to /dev/null";
    case OutputSetup::DevFull: return "output to /dev/full";
    case OutputSetup::Closed: return "output closed";
    case OutputSetup::BrokenPipe: return "output to a pipe without a reader";
    case OutputSetup::SmallFile: return "output to a file that may not grow";
  }
  return "output set up somehow";
}

RunResult RunProgram(const Command& command, const RunSetup& setup) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  std::string input_file;
  std::string output_file;
  Check(::pipe(err_pipe) == 0, "pipe");
  if (setup.input_setup == InputSetup::Pipe) Check(::pipe(in_pipe) == 0, "pipe");
  if (setup.input_setup == InputSetup::File) input_file = TemporaryFile(setup.input);
  const bool output_pipe =
      setup.output_setup == OutputSetup::Pipe || setup.output_setup == OutputSetup::BrokenPipe;
  if (output_pipe) Check(::pipe(out_pipe) == 0, "pipe");
  if (setup.output_setup == OutputSetup::BrokenPipe) {
    ::close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const bool to_file =
      setup.output_setup == OutputSetup::File || setup.output_setup == OutputSetup::SmallFile;
  if (to_file) output_file = TemporaryFile("");

  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) {
    ::close(err_pipe[0]);
    MoveTo(err_pipe[1], STDERR_FILENO);
    if (setup.error_closed) ::close(STDERR_FILENO);
    switch (setup.input_setup) {
      case InputSetup::Pipe:
        ::close(in_pipe[1]);
        MoveTo(in_pipe[0], STDIN_FILENO);
        break;
      case InputSetup::File: MoveTo(::open(input_file.c_str(), O_RDONLY), STDIN_FILENO); break;
      case InputSetup::Closed: ::close(STDIN_FILENO); break;
    }
    switch (setup.output_setup) {
      case OutputSetup::Pipe: ::close(out_pipe[0]); [[fallthrough]];
      case OutputSetup::BrokenPipe: MoveTo(out_pipe[1], STDOUT_FILENO); break;
      case OutputSetup::SmallFile: {
        const rlimit limit{kSmallFileLimit, kSmallFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        [[fallthrough]];
      }
      case OutputSetup::File:
        MoveTo(::open(output_file.c_str(), O_WRONLY | O_TRUNC), STDOUT_FILENO);
        break;
      case OutputSetup::DevNull: MoveTo(::open("/dev/null", O_WRONLY), STDOUT_FILENO); break;
      case OutputSetup::DevFull: MoveTo(::open("/dev/full", O_WRONLY), STDOUT_FILENO); break;
      case OutputSetup::Closed: ::close(STDOUT_FILENO); break;
    }
    if (setup.working_directory >= 0 && ::fchdir(setup.working_directory) != 0) ::_exit(126);
    if (setup.limit.resource >= 0) {
      // The smallest limit a run needs is the same on every run only when nothing else moves:
      // the address layout, and the environment, which lies on the stack. Nothing in the
      // environment may load code into the program either.
      if (!FixAddressLayout()) ::_exit(kLayoutNotFixed);
      ::clearenv();
      if (setup.limit.stack_shift > 0) {
        ::setenv("PADDING", std::string(setup.limit.stack_shift, 'x').c_str(), 1);
      }
      const rlimit limit{setup.limit.value, setup.limit.value};
      ::setrlimit(static_cast<__rlimit_resource>(setup.limit.resource), &limit);
    }
    if (setup.proc_hidden && !HideProc()) ::_exit(kProcNotHidden);
    // Last: the filter answers the calls of everything from here on.
    if (setup.fault.call != SystemCallFault::Call::None && !InstallFault(setup.fault)) {
      ::_exit(126);
    }
    ExecInChild(command, setup.trace_file, setup.trace_every_call);
  }

  ::close(err_pipe[1]);
  if (in_pipe[0] >= 0) {
    ::close(in_pipe[0]);
    // Small inputs fit the pipe; a program that stops reading early must not block the test,
    // and what it leaves unread is no failure of the test's.
    ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t written =
        ::write(in_pipe[1], setup.input.data(), setup.input.size());
    ::close(in_pipe[1]);
  }
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);

  RunResult result;
  CollectUntilClosed(out_pipe[0], result.out, err_pipe[0], result.err);
  if (out_pipe[0] >= 0) ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  result.exit_code = ExitCodeOf(pid);
  if (to_file) {
    result.out = ReadWholeFile(output_file);
    ::unlink(output_file.c_str());
  }
  if (!input_file.empty()) ::unlink(input_file.c_str());
  return result;
}

bool CanFixAddressLayout() {
  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) ::_exit(FixAddressLayout() ? 0 : kLayoutNotFixed);
  return ExitCodeOf(pid) == 0;
}

bool CanHideProc() {
  const pid_t pid = ::fork();
  Check(pid >= 0, "fork");
  if (pid == 0) ::_exit(HideProc() ? 0 : kProcNotHidden);
  return ExitCodeOf(pid) == 0;
}

bool HaveStrace() { return ::access(kStrace, X_OK) == 0; }

std::vector<StreamCall> StreamCallsIn(const std::string& trace_file) {
  // "read(0, "...", 128) = 3" and "close(1) = 0", possibly after a process number; only the
  // standard descriptors.
  static const std::regex kTransfer(R"(^(?:\d+ +)?(read|write)\(([012]), .*, (\d+)\) += (-?\d+))");
  static const std::regex kClose(R"(^(?:\d+ +)?close\(([012])\) += (-?\d+))");
  std::vector<StreamCall> calls;
  std::istringstream lines(ReadWholeFile(trace_file));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kTransfer)) {
      calls.push_back(
          {.kind = match[1] == "write" ? StreamCall::Kind::Write : StreamCall::Kind::Read,
           .fd = std::stoi(match[2]),
           .requested = std::stol(match[3]),
           .result = std::stol(match[4])});
    } else if (std::regex_search(line, match, kClose)) {
      calls.push_back({.kind = StreamCall::Kind::Close,
                       .fd = std::stoi(match[1]),
                       .result = std::stol(match[2])});
    }
  }
  return calls;
}

InteractiveSession::InteractiveSession(const Command& command, Channel channel) {
  int child_in = -1;
  int child_out = -1;
  const bool one_terminal =
      channel == Channel::Terminal || channel == Channel::TerminalAnsweringAtOnce;
  if (one_terminal || channel == Channel::TerminalOutput) {
    int child_terminal = -1;
    Check(::openpty(&terminal_, &child_terminal, nullptr, nullptr, nullptr) == 0, "openpty");
    termios raw{};
    Check(::tcgetattr(child_terminal, &raw) == 0, "tcgetattr");
    ::cfmakeraw(&raw);  // no echo, no translation: the bytes the program writes are the bytes read
    if (channel == Channel::TerminalAnsweringAtOnce) {
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
    }
    Check(::tcsetattr(child_terminal, TCSANOW, &raw) == 0, "tcsetattr");
    from_program_ = terminal_;
    child_out = child_terminal;
    if (one_terminal) {
      to_program_ = terminal_;
      child_in = ::dup(child_terminal);
    }
  } else {
    int out_pipe[2];
    Check(::pipe(out_pipe) == 0, "pipe");
    from_program_ = out_pipe[0];
    child_out = out_pipe[1];
  }
  if (to_program_ < 0) {
    int in_pipe[2];
    Check(::pipe(in_pipe) == 0, "pipe");
    child_in = in_pipe[0];
    to_program_ = in_pipe[1];
    ::signal(SIGPIPE, SIG_IGN);
  }
  if (channel == Channel::NonBlockingPipes) {
    // The flag belongs to the open pipe, shared with the program: as another program sharing
    // the pipe would leave it.
    for (const int fd : {child_in, child_out}) {
      Check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
    }
  }
  int err_pipe[2];
  Check(::pipe(err_pipe) == 0, "pipe");

  pid_ = ::fork();
  Check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    ::close(to_program_);
    if (from_program_ != to_program_) ::close(from_program_);
    ::close(err_pipe[0]);
    ::setsid();
    MoveTo(child_in, STDIN_FILENO);
    MoveTo(child_out, STDOUT_FILENO);
    MoveTo(err_pipe[1], STDERR_FILENO);
    ExecInChild(command);
  }
  ::close(child_in);
  ::close(child_out);
  ::close(err_pipe[1]);
  error_pipe_ = err_pipe[0];
}

InteractiveSession::~InteractiveSession() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    ExitCodeOf(pid_);
  }
  if (from_program_ >= 0 && from_program_ != to_program_) ::close(from_program_);
  if (to_program_ >= 0) ::close(to_program_);
  if (error_pipe_ >= 0) ::close(error_pipe_);
}

// What a screen shows of the bytes: terminal control sequences (ESC [ ... letter) drawn by a
// console of its own, such as Wine's, show nothing.
std::string ScreenText(const std::string& bytes) {
  static const std::regex kControlSequence("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(bytes, kControlSequence, "");
}

bool InteractiveSession::WaitFor(std::string_view expected) {
  while (!std::string_view(ScreenText(shown_)).ends_with(expected)) {
    pollfd fd{from_program_, POLLIN, 0};
    if (::poll(&fd, 1, kHangGuardMilliseconds) <= 0) return false;
    char chunk[256];
    const ssize_t got = ::read(from_program_, chunk, sizeof chunk);
    if (got <= 0) return false;  // end of file, or EIO: the program has closed the terminal
    shown_.append(chunk, static_cast<std::size_t>(got));
  }
  shown_.clear();
  return true;
}

void InteractiveSession::Type(std::string_view keys) {
  Check(::write(to_program_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()),
        "write");
}

void InteractiveSession::Signal(int signal_number) const { ::kill(pid_, signal_number); }

bool InteractiveSession::Running() {
  if (exit_code_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

// The state letter of /proc/PID/stat: S is a sleep in a system call, Z a process that has ended.
char ProcessState(int pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
  if (fd < 0) return 'Z';
  char stat[512];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return 'Z';
  // "PID (name) STATE ...": the name may hold blanks and parentheses, so look from the end.
  const std::string_view text(stat, static_cast<std::size_t>(got));
  const std::size_t name_end = text.rfind(')');
  return name_end == std::string_view::npos || name_end + 2 >= text.size() ? 'Z'
                                                                           : text[name_end + 2];
}

bool InteractiveSession::WaitUntilBlocked() {
  for (int polls = 0; polls < kHangGuardMilliseconds; ++polls) {
    if (!Running()) return false;
    const char state = ProcessState(pid_);
    if (state == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("the program neither blocks nor ends");
}

// The number of read in the system call table that the process calls by: i386's for a 32-bit
// program on an x86-64 kernel.
long ReadCallOf(int pid) {
#if defined(__x86_64__)
  std::ifstream program("/proc/" + std::to_string(pid) + "/exe", std::ios::binary);
  char ident[EI_NIDENT] = {};
  if (program.read(ident, sizeof ident) && ident[EI_CLASS] == ELFCLASS32) return kI386Read;
#endif
  return SYS_read;
}

// Whether the process sleeps in a read of descriptor 0: /proc/PID/syscall starts with the call's
// number and its first argument.
bool ReadingInput(int pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  call >> number >> fd;
  return number == ReadCallOf(pid) && fd == "0x0";
}

bool InteractiveSession::WaitUntilReadingInput() {
  for (int polls = 0; polls < kHangGuardMilliseconds; ++polls) {
    if (!Running()) return false;
    if (ProcessState(pid_) == 'S' && ReadingInput(pid_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("the program neither reads its input nor ends");
}

void InteractiveSession::HangUp() {
  if (terminal_ < 0) return;
  ::close(terminal_);
  if (from_program_ == terminal_) from_program_ = -1;
  if (to_program_ == terminal_) to_program_ = -1;
  terminal_ = -1;
}

void InteractiveSession::EndInput() {
  if (to_program_ >= 0 && to_program_ != terminal_) {
    ::close(to_program_);
    to_program_ = -1;
  }
}

int InteractiveSession::Finish(std::string& rest) {
  EndInput();
  CollectUntilClosed(from_program_, shown_, error_pipe_, err_);
  rest = ScreenText(shown_);
  if (!exit_code_) exit_code_ = ExitCodeOf(pid_);
  return *exit_code_;
}

}  // namespace console::test
