# The 32-bit Windows cross-build of the unit tests: mingw-w64 with POSIX threads, which
# GoogleTest's std::mutex needs (the programs themselves are built with Win32 threads, in
# mingw-i686.cmake), linked statically and run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
