# Fails unless every given program needs only what its system ships: on Linux the C library and
# the loader, nothing of the C++ runtime; on Windows the system's own DLLs.
# cmake -DOBJDUMP=... -DPROGRAMS="a;b" -P check_program_dependencies.cmake
cmake_minimum_required(VERSION 3.13)
set(system_libraries
  # Linux: the C library and each architecture's loader
  libc.so.6 ld-linux-x86-64.so.2 ld-linux-aarch64.so.1 ld-linux-armhf.so.3 ld-linux.so.3
  ld-linux.so.2 ld.so.1 ld64.so.2 ld-linux-riscv64-lp64d.so.1 ld64.so.1
  # Windows
  KERNEL32.dll USER32.dll msvcrt.dll)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read ${program}")
  endif()
  # ELF programs list what they need as NEEDED entries, Windows programs as DLL names.
  string(REGEX MATCHALL "(NEEDED|DLL Name:) +[^\n]+" needs "${headers}")
  if(NOT needs)
    message(FATAL_ERROR "${program} needs nothing: not a dynamically linked program?")
  endif()
  foreach(need IN LISTS needs)
    string(REGEX REPLACE "^(NEEDED|DLL Name:) +" "" library "${need}")
    if(NOT library IN_LIST system_libraries)
      message(FATAL_ERROR "${program} needs ${library}, which the system does not ship")
    endif()
    message(STATUS "${program}: ${library}")
  endforeach()
endforeach()
