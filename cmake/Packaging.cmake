# The Debian package of the two programs, their manual pages, copyright and changelog
# (cpack -G DEB).
set(CPACK_PACKAGE_NAME "primetest-perfecttest")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console number dialogues: a prime test and a perfect-number test")
# Debian shows the description's lines as they are: none may be longer than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "primetest asks for an integer and answers whether it is prime;\n\
perfecttest asks for a natural number and answers whether it equals the sum\n\
of its divisors below itself. Both talk to their user in Russian written in\n\
Latin letters, wait for one more line, and report a malformed number or a\n\
failed read or write on standard error.")
set(PACKAGE_MAINTAINER
    "primetest and perfecttest maintainers <maintainers@primetest-perfecttest.org>"
    CACHE STRING "The package's Maintainer field: a name and an address")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  # dpkg-shlibdeps knows only this machine's own architecture's libraries: a cross-built package
  # names what the native one's dependencies come to.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The copyright file and the changelog, made from LICENSE and CHANGELOG.md.
find_program(GZIP gzip REQUIRED)
set(package_documents ${PROJECT_BINARY_DIR}/package-documents)
add_custom_command(
  OUTPUT ${package_documents}/copyright ${package_documents}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_documents}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${package_documents}
          -DPACKAGE=${CPACK_PACKAGE_NAME} "-DMAINTAINER=${PACKAGE_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/packaging/debian_documents.cmake
  COMMAND ${GZIP} -9 -n -f ${package_documents}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${PROJECT_SOURCE_DIR}/packaging/debian_documents.cmake
  VERBATIM)
add_custom_target(package_documents ALL
  DEPENDS ${package_documents}/copyright ${package_documents}/changelog.gz)
install(FILES ${package_documents}/copyright ${package_documents}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
# Times from the last commit: cmake/PackageTimestamps.cmake.
set(CPACK_PROJECT_SOURCE_FOLDER ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTimestamps.cmake)
include(CPack)
