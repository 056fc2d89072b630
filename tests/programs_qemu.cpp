// The programs of a cross-build for another architecture's Linux: under qemu-user, with the cross
// sysroot as their system, or, where this machine's kernel runs them itself (i386 programs on
// x86-64), as its own programs. qemu passes their system calls to this machine's kernel, so the
// error numbers, descriptors and file size limits are Linux's; a limit on memory would bind the
// emulator as well, and the program files are not this machine's, so those tests are left to
// the programs that run without it.
#include "program_under_test.h"

namespace console::test {

namespace {

#ifdef CROSS_RUNS_ON_THIS_KERNEL
constexpr bool kEmulated = false;
constexpr const char* kSystemRoot = "";
Command Runner() { return {}; }
#else
constexpr bool kEmulated = true;
constexpr const char* kSystemRoot = CROSS_SYSROOT;
Command Runner() { return {QEMU, "-L", kSystemRoot}; }
#endif

Command Starting(const char* file) {
  Command command = Runner();
  command.emplace_back(file);
  return command;
}

}  // namespace

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest cross{
      .runner = Runner(),
      .system_root = kSystemRoot,
      .primetest = Starting(PRIMETEST_PATH),
      .perfecttest = Starting(PERFECTTEST_PATH),
      .primetest_file = PRIMETEST_PATH,
      .perfecttest_file = PERFECTTEST_PATH,
      .primetest_module = "primetest",
      .perfecttest_module = "perfecttest",
      .objdump = OBJDUMP_PATH,
      .linux_layer = true,
      .limits_bind_program_alone = !kEmulated,
      .descriptor_flags_reach_program = true,
      .startable_by_host_loader = !kEmulated,
      .errors = kLinuxStreamErrors,
      .long_path = 4096,
      .accent_in_report = "\xC3\xAD",
      .enter = "\n",
      .echoes_input = false,
  };
  return cross;
}

}  // namespace console::test
