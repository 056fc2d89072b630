// The 64-bit ARM programs of a cross-build under qemu-user, with the cross sysroot as their
// system. qemu passes their system calls to this machine's kernel, so the error numbers are
// Linux's; the limits and descriptor flags of a process would bind the emulator as well, so the
// tests of those are left to the native programs.
#include <cerrno>

#include "program_under_test.h"

namespace console::testing {

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest qemu{
      .primetest = {"qemu-aarch64", "-L", AARCH64_SYSROOT, PRIMETEST_PATH},
      .perfecttest = {"qemu-aarch64", "-L", AARCH64_SYSROOT, PERFECTTEST_PATH},
      .primetest_file = PRIMETEST_PATH,
      .perfecttest_file = PERFECTTEST_PATH,
      .primetest_module = "primetest",
      .perfecttest_module = "perfecttest",
      .objdump = OBJDUMP_PATH,
      .native = false,
      .linux_layer = true,
      .stdout_closed = 105,
      .stdin_closed = EBADF,
      .reader_gone = EPIPE,
      .device_full = ENOSPC,
      .file_too_large = EFBIG,
      .terminal_gone = EIO,
      .long_path = 4096,
      .accent_in_report = "\xC3\xAD",
      .enter = "\n",
      .echoes_input = false,
  };
  return qemu;
}

}  // namespace console::testing
