// Console output: the statements that write text and integers to standard output, and the
// check that ends every console statement.
//
// The write operations never stop the program: a problem is left as the pending I/O error code,
// and IoCheck turns it into an EInOutError.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// Appends text to standard output.
void WriteText(std::string_view text);
// Appends the value in decimal.
void WriteInteger(std::int32_t value);
// Appends CR LF, then flushes as FlushOutput does.
void WriteLineEnd();
// Hands what standard output holds to a console; does nothing for a file or a pipe.
void FlushOutput();

// Ends a console statement: returns when no I/O error code is pending, otherwise clears it and
// raises an EInOutError located at the return point of this call.
//
// That return point names the statement in the failure report, so each statement's check must
// stay one call in its own routine: never copied, as clang otherwise copies the first pass of
// perfecttest's request loop, and never merged with another statement's (GCC has neither
// attribute; the location tests check its builds),
// and never a tail jump that returns into the routine's caller (no_sibling_calls, in
// console/CMakeLists.txt, forbids those).
#if defined(__clang__)
[[clang::noduplicate, clang::nomerge]]
#endif
void IoCheck();

}  // namespace console
