// The programs of a cross-build for another architecture under qemu-user, with the cross sysroot as
// their system. qemu passes their system calls to this machine's kernel, so the error numbers,
// descriptors and file size limits are Linux's; a limit on memory would bind the emulator as
// well, and the program files are not this machine's, so those tests are left to the native
// programs.
#include "program_under_test.h"

namespace console::test {

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest qemu{
      .runner = {QEMU, "-L", CROSS_SYSROOT},
      .primetest = {QEMU, "-L", CROSS_SYSROOT, PRIMETEST_PATH},
      .perfecttest = {QEMU, "-L", CROSS_SYSROOT, PERFECTTEST_PATH},
      .primetest_file = PRIMETEST_PATH,
      .perfecttest_file = PERFECTTEST_PATH,
      .primetest_module = "primetest",
      .perfecttest_module = "perfecttest",
      .objdump = OBJDUMP_PATH,
      .linux_layer = true,
      .limits_bind_program_alone = false,
      .descriptor_flags_reach_program = true,
      .startable_by_host_loader = false,
      .errors = kLinuxStreamErrors,
      .long_path = 4096,
      .accent_in_report = "\xC3\xAD",
      .enter = "\n",
      .echoes_input = false,
  };
  return qemu;
}

}  // namespace console::test
