# What the tree says it is, from the release number (project(... VERSION ...)) and CHANGELOG.md's
# first section:
#   "## X.Y.Z (YYYY-MM-DD)": the tree is release X.Y.Z, made by the commit that set the number
#     and dated the section; X.Y.Z must be the release number. TREE_VERSION is X.Y.Z.
#   "## Unreleased": the tree comes after release X.Y.Z, the next section's, which must be the
#     release number. TREE_VERSION is X.Y.Z+dev.N.gCOMMIT: N commits after the release's, the
#     commit's hash shortened to 12 digits. It sorts after X.Y.Z and, by N, after every earlier
#     tree since (dpkg --compare-versions), so no package, download or page of a later tree says
#     it is the release or an older one.
# A source tarball has no history to count: it carries its tree's version in .tree-version
# (cmake/SourceTarball.cmake), which a build of it reads instead.
# RELEASE_DATE is the date of the newest release's section, for the manual pages.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_sections REGEX "^## ")
list(GET changelog_sections 0 first_section)
set(release_section_pattern "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
if(first_section STREQUAL "## Unreleased")
  list(GET changelog_sections 1 release_section)
else()
  set(release_section "${first_section}")
endif()
if(NOT release_section MATCHES "${release_section_pattern}")
  message(FATAL_ERROR "CHANGELOG.md: \"${release_section}\" is no \"## X.Y.Z (YYYY-MM-DD)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${CMAKE_MATCH_1}, the build's is "
                      "${PROJECT_VERSION}: a release sets both in one commit")
endif()
set(RELEASE_DATE ${CMAKE_MATCH_2})

# A new commit configures again, so that the version follows it: the build depends on git's
# HEAD, the branch's ref and the packed refs.
function(configure_again_on_a_new_commit git)
  execute_process(COMMAND ${git} rev-parse --symbolic-full-name HEAD
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path HEAD
                          --git-path ${branch} --git-path packed-refs
                  OUTPUT_VARIABLE paths OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" paths "${paths}")
  foreach(path IN LISTS paths)
    if(EXISTS "${path}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    endif()
  endforeach()
endfunction()

# The development version of a git checkout: the commits since the one that dated the release's
# section, and the last one's hash.
function(development_version_from_git result)
  set(git ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR})
  configure_again_on_a_new_commit("${git}")
  execute_process(COMMAND ${git} log -1 --format=%H -S "${release_section}" -- CHANGELOG.md
                  OUTPUT_VARIABLE release_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT release_commit)
    message(WARNING "No commit of this checkout made release ${PROJECT_VERSION} (a shallow "
                    "clone?): the tree is named ${PROJECT_VERSION}+dev, with no count or commit")
    set(${result} ${PROJECT_VERSION}+dev PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${git} rev-list --count ${release_commit}..HEAD
                  OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${git} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${result} ${PROJECT_VERSION}+dev.${count}.g${commit} PARENT_SCOPE)
endfunction()

set(tree_version_file ${PROJECT_SOURCE_DIR}/.tree-version)
find_package(Git QUIET)
if(EXISTS ${tree_version_file})
  file(STRINGS ${tree_version_file} TREE_VERSION LIMIT_COUNT 1)
elseif(NOT first_section STREQUAL "## Unreleased")
  set(TREE_VERSION ${PROJECT_VERSION})
elseif(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  development_version_from_git(TREE_VERSION)
else()
  message(WARNING "Neither git nor .tree-version says which tree this is: it is named "
                  "${PROJECT_VERSION}+dev, with no count or commit")
  set(TREE_VERSION ${PROJECT_VERSION}+dev)
endif()
# What a tarball says must be what its CHANGELOG.md says.
if(first_section STREQUAL "## Unreleased")
  set(tree_version_pattern "^${PROJECT_VERSION}\\+dev(\\.[0-9]+\\.g[0-9a-f]+)?$")
else()
  set(tree_version_pattern "^${PROJECT_VERSION}$")
endif()
if(NOT TREE_VERSION MATCHES "${tree_version_pattern}")
  message(FATAL_ERROR "${tree_version_file} says ${TREE_VERSION}, which CHANGELOG.md's "
                      "\"${first_section}\" does not make")
endif()
message(STATUS "This tree is ${PROJECT_NAME} ${TREE_VERSION}")
