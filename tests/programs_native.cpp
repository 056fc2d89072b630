#include "program_under_test.h"

namespace console::test {

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest native{
      .runner = {},
      .system_root = "",
      .primetest = {PRIMETEST_PATH},
      .perfecttest = {PERFECTTEST_PATH},
      .primetest_file = PRIMETEST_PATH,
      .perfecttest_file = PERFECTTEST_PATH,
      .primetest_module = "primetest",
      .perfecttest_module = "perfecttest",
      .objdump = OBJDUMP_PATH,
      .linux_layer = true,
      .limits_bind_program_alone = true,
      .descriptor_flags_reach_program = true,
      .startable_by_host_loader = true,
      .errors = kLinuxStreamErrors,
      .long_path = 4096,               // PATH_MAX: longer than any buffer a path is handed over in
      .accent_in_report = "\xC3\xAD",  // the file name's own UTF-8 bytes: no other code page
      .enter = "\n",
      .echoes_input = false,
  };
  return native;
}

}  // namespace console::test
