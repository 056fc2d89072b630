# Makes the Debian package's copyright file (the machine-readable format) from LICENSE, and its
# changelog from CHANGELOG.md ("## VERSION (YYYY-MM-DD)" sections of "- " items).
# cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPACKAGE=... -DMAINTAINER=... -P debian_documents.cmake
cmake_minimum_required(VERSION 3.25)

# LICENSE's own words after its title and copyright line, as the copyright format indents them.
file(STRINGS ${SOURCE_DIR}/LICENSE license_lines)
list(SUBLIST license_lines 4 -1 license_lines)
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PACKAGE}

Files: *
Copyright: 2026 the primetest and perfecttest authors
License: Expat
${license_text}")

function(close_entry)
  if(version)
    execute_process(COMMAND date -u -R -d ${date} OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND changelog "\n -- ${MAINTAINER}  ${stamp}\n")
  endif()
  set(changelog "${changelog}" PARENT_SCOPE)
endfunction()

file(STRINGS ${SOURCE_DIR}/CHANGELOG.md lines)
set(changelog "")
set(version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9.]+) \\(([0-9-]+)\\)$")
    close_entry()
    if(version)
      string(APPEND changelog "\n")
    endif()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    string(APPEND changelog "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
  elseif(version AND line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(version AND line MATCHES "^  (.*)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
file(WRITE ${OUTPUT_DIR}/changelog "${changelog}")
