# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): every time in a package is the last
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
