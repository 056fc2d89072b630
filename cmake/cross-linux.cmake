# Cross-builds the programs for another architecture's Linux with Debian's cross compiler;
# qemu-user runs what the build and its tests must run, with the cross sysroot as the programs'
# system. CROSS_ARCHITECTURE is Debian's name of the architecture (a preset gives it).
include(${CMAKE_CURRENT_LIST_DIR}/CrossArchitectures.cmake)
set(CROSS_ARCHITECTURE "" CACHE STRING "Debian's name of the architecture to build for")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_ARCHITECTURE)
cross_architecture("${CROSS_ARCHITECTURE}" cross_triple cross_processor cross_qemu
                   cross_without_vectors)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_processor})
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
set(CMAKE_C_COMPILER ${cross_triple}-gcc)  # GoogleTest's build asks for C too
set(CMAKE_OBJDUMP ${cross_triple}-objdump)
set(CROSS_SYSROOT /usr/${cross_triple})
# An x86-64 machine's kernel runs i386 programs itself, with the system's i386 libraries; there
# the build's tests run so, since qemu-i386 hangs in an i386 program's first pthread_create.
if(CROSS_ARCHITECTURE STREQUAL "i386" AND CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${cross_qemu} -L ${CROSS_SYSROOT})
endif()

set(CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
