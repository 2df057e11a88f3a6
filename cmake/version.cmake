# Writes the version source: run at every build (cmake -P) so the revision follows new commits.
# The file is rewritten only when its text changes, so an unchanged revision rebuilds nothing.
#   -DSOURCE_DIR=<checkout> -DVERSION=<x.y.z> -DOUT=<file.cpp>
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE revision
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(revision "")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} diff-index --quiet HEAD --
                    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE dirty ERROR_QUIET)
    if(dirty)
      string(APPEND revision "-dirty")
    endif()
  endif()
endif()
set(text "// Written by cmake/version.cmake at build time.
#include \"version.h\"

namespace app {

const char* const kVersion = \"${VERSION}\";
const char* const kRevision = \"${revision}\";

}  // namespace app
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
