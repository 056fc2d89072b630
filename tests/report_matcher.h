#pragma once

#include <gmock/gmock.h>

#include <string>

namespace console::test {

// The failure report of an EInOutError on standard error, byte for byte but for the location's
// eight hexadecimal digits.
inline ::testing::Matcher<const std::string&> IsReport(const std::string& module,
                                                       const std::string& message_line) {
  return ::testing::MatchesRegex("Exception EInOutError in module " + module +
                                 " at [0-9A-F]{8}\\.\r\n" + message_line + "\r\n\r\n");
}

}  // namespace console::test
