// The Windows programs under Wine. Where Wine's numbers differ from what Windows documents, the
// tests hold Wine's: Windows gives a closed standard stream a null handle (standard output: no
// kind, 105; standard input: ERROR_INVALID_HANDLE, 6), and a pipe without a reader
// ERROR_NO_DATA (232).
#include "program_under_test.h"

namespace console::test {

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest wine{
      .runner = {"wine"},
      .system_root = "",
      .primetest = {"wine", PRIMETEST_PATH},
      .perfecttest = {"wine", PERFECTTEST_PATH},
      .primetest_file = PRIMETEST_PATH,
      .perfecttest_file = PERFECTTEST_PATH,
      .primetest_module = "primetest.exe",
      .perfecttest_module = "perfecttest.exe",
      .objdump = OBJDUMP_PATH,
      .linux_layer = false,
      .limits_bind_program_alone = false,
      .descriptor_flags_reach_program = false,
      .startable_by_host_loader = false,
      .errors =
          {
              .stdout_closed = 6,   // Wine opens a handle; writing it out at the end fails
              .stdin_closed = 1,    // ERROR_INVALID_FUNCTION
              .reader_gone = 233,   // ERROR_PIPE_NOT_CONNECTED
              .device_full = 112,   // ERROR_DISK_FULL
              .file_too_large = 0,  // not tried: the limit would bind Wine's own server as well
              .terminal_gone = 0,   // not tried: Wine's console takes writes after its terminal
                                    // has gone
          },
      .long_path = 260,  // MAX_PATH
      .accent_in_report =
          "\xA1",  // code page 437 or 850, the console's under an English or C locale
      // Wine draws a console of its own on a terminal: it echoes each line, takes Enter as CR
      // and hands the program CR LF.
      .enter = "\r",
      .echoes_input = true,
  };
  return wine;
}

}  // namespace console::test
