// The programs the end-to-end tests run, what their platform reports for each failing stream,
// and what the tests can stage for them: the same tests check the native programs (in
// programs_native.cpp), the Windows ones under Wine (programs_wine.cpp) and the ARM ones under
// qemu (programs_qemu.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "program_runner.h"

namespace console::test {

// The platform's error number when ...
struct StreamErrors {
  std::int32_t stdout_closed;   // ... standard output was closed before the start
  std::int32_t stdin_closed;    // ... standard input was closed before the start
  std::int32_t reader_gone;     // ... a pipe's reading end has been closed
  std::int32_t device_full;     // ... /dev/full takes no more
  std::int32_t file_too_large;  // ... a file may not grow any further (RLIMIT_FSIZE); 0: untried
  std::int32_t terminal_gone;   // ... the terminal has been hung up; 0: untried
};

// Linux's, natively and under qemu-user, which makes its guest's system calls as its own.
inline constexpr StreamErrors kLinuxStreamErrors{
    .stdout_closed = 105,  // the kind of a closed descriptor cannot be told
    .stdin_closed = EBADF,
    .reader_gone = EPIPE,
    .device_full = ENOSPC,
    .file_too_large = EFBIG,
    .terminal_gone = EIO,
};

struct ProgramUnderTest {
  // What starts a program file of this set: nothing natively, an emulator's command else.
  Command runner;
  // Where this machine holds the programs' own system, whose paths (the dynamic loader's, say)
  // they name as their root's: empty but for an emulator's guests.
  std::string system_root;
  Command primetest;
  Command perfecttest;
  std::string primetest_file;  // the built program files
  std::string perfecttest_file;
  std::string primetest_module;  // as the failure report names it
  std::string perfecttest_module;
  std::string objdump;  // binutils' objdump for these programs' format
  // What the tests can stage for these programs:
  // - they stand on the Linux platform layer, natively or under qemu-user, which makes its
  //   guest's system calls as its own: their reads, writes, closes and address map are this
  //   system's (not the Windows programs under Wine);
  bool linux_layer;
  // - a resource limit on memory binds the program alone, not an emulator's own needs too;
  bool limits_bind_program_alone;
  // - the flags the test sets on a shared pipe (O_NONBLOCK) are the ones the program's reads
  //   and writes meet;
  bool descriptor_flags_reach_program;
  // - the program file is one of this machine's, which its dynamic loader can start.
  bool startable_by_host_loader;
  StreamErrors errors;
  // A length of a program file's path past which a fixed buffer of the platform's would cut it.
  std::size_t long_path;
  // What the report, converted to the console's code page, shows of the letter "í" (U+00ED) in
  // the name of a program file.
  std::string accent_in_report;
  // On a terminal: the bytes of the Enter key, and whether the program's console echoes typed
  // lines itself (the pseudo-terminals of the tests echo nothing).
  std::string enter;
  bool echoes_input;
};

const ProgramUnderTest& Programs();

// The message line of a report for an error number without a text of its own, as a regex.
inline std::string IoErrorLine(std::int32_t code) {
  return "I/O error " + std::to_string(code) + "\\.";
}

// The command that starts a program file of this set: any program's, by its NAME_PATH.
inline Command CommandFor(const std::string& file) {
  Command command = Programs().runner;
  command.push_back(file);
  return command;
}

// Replaces the program file in a command by another.
inline Command WithProgramFile(Command command, const std::string& file) {
  command.back() = file;
  return command;
}

// Whether the program, having answered, waits for the last line: blocked in a read of its
// input, as the system call it sleeps in says; under Wine, whose own threads and server make
// the calls, still running.
inline bool WaitingForTheLastLine(InteractiveSession& session) {
  return Programs().linux_layer ? session.WaitUntilReadingInput() : session.Running();
}

// Types a line at a terminal, ended by the program's Enter key.
inline void TypeLine(InteractiveSession& terminal, std::string_view line) {
  terminal.Type(std::string(line) + Programs().enter);
}

// What the program's console itself shows of a typed line.
inline std::string Echo(std::string_view line) {
  return Programs().echoes_input ? std::string(line) + "\r\n" : std::string();
}

// Each kind of test that only some of the programs under test let it stage skips elsewhere,
// saying why.
class LinuxLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().linux_layer) GTEST_SKIP() << "the programs do not stand on the Linux layer";
  }
};

class LimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().limits_bind_program_alone) {
      GTEST_SKIP() << "a limit would bind the emulator that runs the programs as well";
    }
  }
};

class NonBlockingStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().descriptor_flags_reach_program) {
      GTEST_SKIP() << "the programs do not read and write the test's descriptors themselves";
    }
  }
};

class HostLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Programs().startable_by_host_loader) {
      GTEST_SKIP() << "the program files are not this machine's own";
    }
  }
};

}  // namespace console::test
