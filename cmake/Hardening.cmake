# The distribution's hardening, which project_options gives every target: position-
# independent code and executables, a stack protector, stack clash protection where the
# compiler has it, fortified C library calls, read-only relocations bound at start-up, and
# control-flow protection on x86. Each is added only where the flags given to the build (a
# distribution's CXXFLAGS and LDFLAGS) and the compiler's own defaults do not already choose it,
# so that no level they set is changed: upstream's own builds, which give none, get them all.
# The sanitizer and fuzz builds, which bring their own instrumentation, turn it off.
option(HARDENED_BUILD "Build with the distribution's hardening flags" ON)

add_library(project_hardening INTERFACE)
if(HARDENED_BUILD AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckPIESupported)
  include(CheckCXXSourceCompiles)
  include(CheckCXXCompilerFlag)
  check_pie_supported()
  set_target_properties(project_hardening PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)

  # Whether any of the given options is in the flags.
  function(flags_choose flags result)
    set(chosen OFF)
    foreach(option IN LISTS ARGN)
      if(" ${flags} " MATCHES " ${option}")
        set(chosen ON)
      endif()
    endforeach()
    set(${result} ${chosen} PARENT_SCOPE)
  endfunction()

  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(given_compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  set(given_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

  flags_choose("${given_compile_flags}" stack_protector_given -fstack-protector -fno-stack-protector)
  if(NOT stack_protector_given)
    target_compile_options(project_hardening INTERFACE -fstack-protector-strong)
  endif()

  # Fortification needs optimisation, which a debug build does not have. A level the flags or
  # the compiler already define is kept.
  set(CMAKE_REQUIRED_FLAGS "${given_compile_flags} -O2")
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error none\n#endif\nint main() {}"
                            fortify_given)
  unset(CMAKE_REQUIRED_FLAGS)
  flags_choose("${given_compile_flags}" fortify_named -D_FORTIFY_SOURCE -U_FORTIFY_SOURCE)
  if(NOT fortify_given AND NOT fortify_named)
    target_compile_options(project_hardening INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()

  # Stack clash protection probes each page a frame or an allocation on the stack takes (GCC
  # probes every frame on x86, 64-bit ARM, POWER and z/Architecture, elsewhere the allocations
  # of a size known only at run time), where the compiler takes the flag.
  flags_choose("${given_compile_flags}" stack_clash_given
               -fstack-clash-protection -fno-stack-clash-protection)
  if(NOT stack_clash_given)
    # The flag alone: the given flags may warn of their own (a macro defined twice).
    check_cxx_compiler_flag(-fstack-clash-protection compiler_has_stack_clash_protection)
    if(compiler_has_stack_clash_protection)
      target_compile_options(project_hardening INTERFACE -fstack-clash-protection)
    endif()
  endif()

  flags_choose("${given_compile_flags}" cf_protection_given -fcf-protection -fno-cf-protection)
  if(TARGET_PROCESSOR_FAMILY STREQUAL "x86" AND NOT cf_protection_given)
    target_compile_options(project_hardening INTERFACE -fcf-protection)
  endif()

  flags_choose("${given_link_flags}" relro_given -Wl,-z,relro -Wl,-z,norelro)
  flags_choose("${given_link_flags}" now_given -Wl,-z,now -Wl,-z,lazy)
  target_link_options(project_hardening INTERFACE
    $<$<NOT:$<BOOL:${relro_given}>>:-Wl,-z,relro> $<$<NOT:$<BOOL:${now_given}>>:-Wl,-z,now>)
endif()
