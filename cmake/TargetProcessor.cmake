# The processor family that the compiler builds for, from the compiler's own predefined macros:
# the processor name that CMake is given (the build host's, or a toolchain file's) does not say
# it. A 32-bit ARM builder on a 64-bit kernel calls itself armv8l, and "arm" says nothing of
# the float ABI.
#
# Sets TARGET_PROCESSOR_FAMILY to one of:
#   x86           x86-64 or 32-bit x86
#   arm64         64-bit ARM
#   arm32_hard    32-bit ARM, ARMv7 or later with the hard-float ABI, where NEON may be had
#   power_le      little-endian 64-bit POWER with VSX
#   s390x         z/Architecture
#   other         anything else: the stepped remainders on plain registers
include(CheckCXXSourceCompiles)

# Whether the compiler, with the build's flags, defines what the condition asks.
function(compiler_targets condition result)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#if !(${condition})\n#error not this target\n#endif\nint main() {}"
                            ${result})
  set(${result} ${${result}} PARENT_SCOPE)
endfunction()

set(target_families x86 arm64 arm32_hard power_le s390x)
set(target_condition_x86 "defined(__x86_64__) || defined(__i386__)")
set(target_condition_arm64 "defined(__aarch64__)")
set(target_condition_arm32_hard
    "defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && defined(__ARM_PCS_VFP)")
set(target_condition_power_le
    "defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__VSX__)")
set(target_condition_s390x "defined(__s390x__)")

set(TARGET_PROCESSOR_FAMILY other)
foreach(family IN LISTS target_families)
  compiler_targets("${target_condition_${family}}" compiler_targets_${family})
  if(compiler_targets_${family})
    set(TARGET_PROCESSOR_FAMILY ${family})
    break()
  endif()
endforeach()
message(STATUS "The compiler builds for the processor family: ${TARGET_PROCESSOR_FAMILY}")
