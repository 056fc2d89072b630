// A region of code compiled for one instruction set beyond the build's baseline, in GCC's and
// clang's ways of saying so: BEGIN_TARGET("set") ... END_TARGET(). The set is named as the
// compiler's target attribute names it.
#pragma once

// NOLINTBEGIN(cppcoreguidelines-macro-usage): a pragma's text can only be made by a macro
#define SCAN_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define BEGIN_TARGET(set) \
  SCAN_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define END_TARGET() SCAN_PRAGMA(clang attribute pop)
#else
#define BEGIN_TARGET(set) SCAN_PRAGMA(GCC push_options) SCAN_PRAGMA(GCC target(set))
#define END_TARGET() SCAN_PRAGMA(GCC pop_options)
#endif
// NOLINTEND(cppcoreguidelines-macro-usage)
