# The Windows download: a ZIP of both programs with the README and the licence (cpack -G ZIP).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${TREE_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TREE_VERSION}-win32")
set(CPACK_STRIP_FILES ON)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# Times from the last commit: cmake/PackageTimestamps.cmake.
set(CPACK_PROJECT_SOURCE_FOLDER ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTimestamps.cmake)
include(CPack)
