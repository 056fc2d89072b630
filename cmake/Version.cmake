# What the tree says it is, from the release number (project(... VERSION ...)) and CHANGELOG.md's
# first section:
#   "## X.Y.Z (YYYY-MM-DD)": the tree is release X.Y.Z, made by the commit that set the number
#     and dated the section; X.Y.Z must be the release number. TREE_VERSION is X.Y.Z.
#   "## Unreleased": the tree comes after release X.Y.Z, the next section's, which must be the
#     release number. TREE_VERSION is X.Y.Z+dev, which sorts after X.Y.Z, so that no package,
#     download or page of a later tree says it is that release.
# RELEASE_DATE is the date of the newest release's section, for the manual pages.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_sections REGEX "^## ")
list(GET changelog_sections 0 first_section)
set(release_section_pattern "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
if(first_section STREQUAL "## Unreleased")
  list(GET changelog_sections 1 release_section)
  set(TREE_VERSION ${PROJECT_VERSION}+dev)
else()
  set(release_section "${first_section}")
  set(TREE_VERSION ${PROJECT_VERSION})
endif()
if(NOT release_section MATCHES "${release_section_pattern}")
  message(FATAL_ERROR "CHANGELOG.md: \"${release_section}\" is no \"## X.Y.Z (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${CMAKE_MATCH_1}, the build's is "
                      "${PROJECT_VERSION}: a release sets both in one commit")
endif()
set(RELEASE_DATE ${CMAKE_MATCH_2})
message(STATUS "This tree is ${PROJECT_NAME} ${TREE_VERSION}")
