# Run by CPack after it has installed the package's files in its staging folder and before it
# packs them (CPACK_PRE_BUILD_SCRIPTS): adds what a Debian package has beside an install. The
# copyright file (the machine-readable format) from LICENSE, the changelog from CHANGELOG.md
# ("## VERSION (YYYY-MM-DD)" sections of "- " items, and an "## Unreleased" one for the
# development version), both compressed as Debian keeps them where they must be, and the manual
# pages compressed; then every mode as Debian expects it, whatever the packager's umask.
cmake_minimum_required(VERSION 3.20)
# The source package (package_source) has no install to add to.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  return()
endif()
find_program(GZIP gzip REQUIRED)
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_PROJECT_SOURCE_FOLDER}")
set(package "${CPACK_PACKAGE_NAME}")

# gzip without a name or time in the header, so that two packages of one commit are the same.
function(compress file)
  execute_process(COMMAND ${GZIP} -9 -n -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(program IN LISTS CPACK_PROJECT_PROGRAMS)
  compress(${root}/${CPACK_PROJECT_MAN_DIR}/man1/${program}.1)
endforeach()

# LICENSE's own words after its title and copyright line, as the copyright format indents them.
file(STRINGS ${source}/LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
set(documents ${root}/${CPACK_PROJECT_DOC_DIR})
file(MAKE_DIRECTORY ${documents})
file(WRITE ${documents}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${package}

Files: *
Copyright: 2026 the primetest and perfecttest authors
License: Expat
${license_text}")

# A date of YYYY-MM-DD as the changelog writes it: "Sat, 26 Dec 2026 00:00:00 +0000". The day
# of the week by Zeller's congruence.
function(changelog_date date result)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" parts "${date}")
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(y ${year})
  set(m ${month})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  list(GET days ${weekday} day_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${result} "${day_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

function(close_entry)
  if(version)
    # An "## Unreleased" section has no items until the first change after a release.
    if(NOT items)
      string(APPEND changelog "  * Development after the last release.\n")
    endif()
    string(APPEND changelog "\n -- ${CPACK_PROJECT_MAINTAINER}  ${stamp}\n")
  endif()
  set(changelog "${changelog}" PARENT_SCOPE)
endfunction()

file(STRINGS ${source}/CHANGELOG.md lines)
set(changelog "")
set(version "")
# Starts an entry of the version and time; closes the one before.
macro(open_entry entry_version entry_stamp)
  close_entry()
  if(version)
    string(APPEND changelog "\n")
  endif()
  set(version ${entry_version})
  set(stamp "${entry_stamp}")
  set(items 0)
  string(APPEND changelog "${package} (${version}) unstable; urgency=medium\n\n")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+)\\)$")
    set(release_version ${CMAKE_MATCH_1})
    changelog_date(${CMAKE_MATCH_2} release_stamp)
    open_entry(${release_version} "${release_stamp}")
  elseif(line STREQUAL "## Unreleased")
    # The work after the last release: the package's own development version, at the time of
    # its commit (SOURCE_DATE_EPOCH), which is later than the release's day began.
    string(TIMESTAMP commit_stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
    open_entry(${CPACK_PACKAGE_VERSION} "${commit_stamp}")
  elseif(version AND line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    math(EXPR items "${items} + 1")
  elseif(version AND line MATCHES "^  (.*)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
file(WRITE ${documents}/changelog "${changelog}")
compress(${documents}/changelog)

# The modes Debian expects, whatever the packager's umask made of the folders and of the files
# written here: folders and programs 0755, every other file 0644.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
foreach(program IN LISTS CPACK_PROJECT_PROGRAMS)
  file(CHMOD ${root}/${CPACK_PROJECT_BIN_DIR}/${program}
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
endforeach()
