# Packs the source release: exactly the files of the commit checked out, under the tarball's
# name NAME-VERSION, the same bytes whenever, and by whichever git and gzip, it is made of that
# commit, with the tree's version in .tree-version, since a build of the tarball has no history
# to count (cmake/Version.cmake).
# Run as cmake -DGIT=... -DGZIP=... -DSOURCE=... -DDESTINATION=... -DNAME=... -DVERSION=...
# -P SourceTarball.cmake, where VERSION is what the tree says it is (TREE_VERSION).
cmake_minimum_required(VERSION 3.20)
set(tarball ${NAME}-${VERSION})
# git's tar of the commit, whatever the user's settings would make of it: modes 0644 and 0755
# (the default umask keeps group write), lines as committed (no end-of-line conversion). Its
# own gzip is not used: its bytes are not gzip's.
set(version_file ${DESTINATION}/source-tarball/.tree-version)
file(WRITE ${version_file} "${VERSION}\n")
execute_process(COMMAND ${GIT} -C ${SOURCE} -c tar.umask=0022 -c core.autocrlf=false
                        -c core.eol=lf archive --format=tar --prefix=${tarball}/
                        --add-file=${version_file} -o ${DESTINATION}/${tarball}.tar HEAD
                COMMAND_ERROR_IS_FATAL ANY)
# gzip with no name or time in its header, at a level given here: GZIP's options, where the
# environment sets them, come before these.
execute_process(COMMAND ${GZIP} -9 -n -f ${DESTINATION}/${tarball}.tar COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Packed ${tarball}.tar.gz")
