# The Debian package of the two programs, their manual pages, copyright and changelog
# (cpack -G DEB).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${TREE_VERSION})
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
if(CMAKE_CROSSCOMPILING AND CROSS_ARCHITECTURE)
  # dpkg-shlibdeps knows only this machine's own architecture's libraries: a cross-built package
  # names what the native one's dependencies come to.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CROSS_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# What a Debian package has beside what an install puts in place: the copyright file and the
# changelog, made from LICENSE and CHANGELOG.md, and the manual pages compressed. Made in CPack's
# staging folder before it packs (packaging/debian_package_files.cmake), so that an install
# (cmake --install, a distribution's own packaging) holds the programs and manual pages alone.
set(CPACK_PROJECT_PROGRAMS ${PROGRAMS})
set(CPACK_PROJECT_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PROJECT_BIN_DIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_PROJECT_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PROJECT_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_package_files.cmake)
# And after it packs: the ar members' modes, which CPack takes from the umask
# (packaging/debian_archive_modes.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_archive_modes.cmake)

# CPack's source package (the package_source target) packs the source folder as it stands, edits
# and all, without the repository and the build folders; the release's tarball is
# source_tarball's, the commit's files alone.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${TREE_VERSION}-source-folder)
# Regular expressions, escaped twice: CPack writes them into its configuration as strings.
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "${PROJECT_BINARY_DIR}/")

# Times from the last commit: cmake/PackageTimestamps.cmake.
set(CPACK_PROJECT_SOURCE_FOLDER ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTimestamps.cmake)
include(CPack)
