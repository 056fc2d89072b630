# Run by CPack after it has written the Debian package (CPACK_POST_BUILD_SCRIPTS). CPack's ar
# writer copies each member's mode from the file it packed, which the packager's umask made:
# 0664 under umask 002. Each member's mode becomes 0644, as dpkg-deb writes it, so that the
# package's bytes are the same under any umask. A member's header is 60 bytes of text, with its
# mode in the 8 at offset 40 and its size in the 10 at offset 48; its data follows, padded to an
# even length.
cmake_minimum_required(VERSION 3.20)
find_program(DD dd REQUIRED)
set(mode_field "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE ${mode_field} "100644  ")

function(set_member_modes package)
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is no ar archive")
  endif()
  file(SIZE ${package} package_size)
  set(header 8)
  while(header LESS package_size)
    math(EXPR mode_at "${header} + 40")
    math(EXPR size_at "${header} + 48")
    file(READ ${package} size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    execute_process(COMMAND ${DD} of=${package} bs=1 seek=${mode_at} conv=notrunc status=none
                    INPUT_FILE ${mode_field} COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set_member_modes(${package})
  endif()
endforeach()
