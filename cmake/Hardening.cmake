# The distribution's hardening, which project_options gives every target: position-
# independent code and executables, a stack protector, fortified C library calls, read-only
# relocations bound at start-up, and control-flow protection on x86. The sanitizer and fuzz
# builds, which bring their own instrumentation, turn it off.
option(HARDENED_BUILD "Build with the distribution's hardening flags" ON)

add_library(project_hardening INTERFACE)
if(HARDENED_BUILD AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckPIESupported)
  check_pie_supported()
  set_target_properties(project_hardening PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(project_hardening INTERFACE
    -fstack-protector-strong
    # Fortification needs optimisation, which a debug build does not have.
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>
    $<$<BOOL:${x86_processor}>:-fcf-protection>)
  target_link_options(project_hardening INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
