#include <cerrno>

#include "program_under_test.h"

namespace console::testing {

const ProgramUnderTest& Programs() {
  static const ProgramUnderTest native{
      .primetest = {PRIMETEST_PATH},
      .perfecttest = {PERFECTTEST_PATH},
      .primetest_module = "primetest",
      .perfecttest_module = "perfecttest",
      .stdout_closed = 105,  // the kind of a closed descriptor cannot be told
      .stdin_closed = EBADF,
      .reader_gone = EPIPE,
      .device_full = ENOSPC,
      .file_too_large = EFBIG,
      .enter = "\n",
      .echoes_input = false,
  };
  return native;
}

}  // namespace console::testing
