// Console number input: the statements that read integers from standard input, a line at a time.
//
// Neither operation stops the program: a problem is left as the pending I/O error code, which
// the IoCheck that ends the statement turns into a failure.
#pragma once

#include <cstdint>

namespace console {

// Skips blanks and reads one integer token of standard input. Returns 0 when the input ends
// first.
std::int32_t ReadInteger();
// Discards standard input up to and including the next LF, or up to the end of input.
void SkipLine();
// Leaves code 100 (read beyond end of file) pending when the input has ended: for a request
// that cannot be met by what is left.
void ExpectMoreInput();

}  // namespace console
