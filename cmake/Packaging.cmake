# The Debian package of the two programs and their manual pages (cpack -G DEB).
set(CPACK_PACKAGE_NAME "primetest-perfecttest")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Console number dialogues: a prime test and a perfect-number test")
set(CPACK_PACKAGE_DESCRIPTION
    "primetest asks for an integer and answers whether it is prime; perfecttest asks for a\
 natural number and answers whether it equals the sum of its divisors below itself.")
set(CPACK_PACKAGE_CONTACT "primetest and perfecttest maintainers")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
