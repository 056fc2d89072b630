# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE). Every time in a package is the last
# commit's, unless SOURCE_DATE_EPOCH says another, so that two packages of one commit, built in
# different folders at different times, are byte for byte the same.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_PROJECT_SOURCE_FOLDER}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()

# The source package (package_source) holds the source folder's files at its top, not under the
# Debian package's /usr.
if(CPACK_SOURCE_INSTALLED_DIRECTORIES OR CPACK_INSTALLED_DIRECTORIES)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
