# discover_tests(TARGET LABEL PREFIX [PROPERTY VALUE ...]): registers an executable's GoogleTest
# tests with CTest, each with the label, its name after the prefix, and any further properties.
#
# A test that calls GTEST_SKIP is reported skipped by the rule GoogleTest's own module gives each
# test, escaped as that CMake version needs. No rule of ours stands beside it: a second one,
# escaped as one version reads it, is read by another (3.20 to 3.22) as a bracket expression
# that matches any output, so that a failed test is reported skipped.
include(GoogleTest)

function(discover_tests target label prefix)
  # Listed when the tests run, not when they are built, so that a cross-build builds without
  # its emulator. Listing the tests under an emulator may first have it set itself up (Wine its
  # prefix).
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 300
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label} ${ARGN})
endfunction()
