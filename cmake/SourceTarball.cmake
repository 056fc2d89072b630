# Packs the source release: exactly the files of the commit checked out, under the tarball's
# name, the same bytes whenever, and by whichever git and gzip, it is made of that commit. A
# release's tarball is NAME-X.Y.Z; a later tree's, NAME-X.Y.Z+dev.gCOMMIT, names its commit.
# Run as cmake -DGIT=... -DGZIP=... -DSOURCE=... -DDESTINATION=... -DNAME=... -DVERSION=...
# -DRELEASE=... -P SourceTarball.cmake, where VERSION is what the tree says it is (TREE_VERSION)
# and RELEASE the release number.
cmake_minimum_required(VERSION 3.20)
set(tarball ${NAME}-${VERSION})
if(NOT VERSION STREQUAL RELEASE)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND tarball .g${commit})
endif()
# git's tar of the commit, whatever the user's settings would make of it: modes 0644 and 0755
# (the default umask keeps group write), lines as committed (no end-of-line conversion). Its
# own gzip is not used: its bytes are not gzip's.
execute_process(COMMAND ${GIT} -C ${SOURCE} -c tar.umask=0022 -c core.autocrlf=false
                        -c core.eol=lf archive --format=tar --prefix=${tarball}/
                        -o ${DESTINATION}/${tarball}.tar HEAD
                COMMAND_ERROR_IS_FATAL ANY)
# gzip with no name or time in its header, at a level given here: GZIP's options, where the
# environment sets them, come before these.
execute_process(COMMAND ${GZIP} -9 -n -f ${DESTINATION}/${tarball}.tar COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Packed ${tarball}.tar.gz")
