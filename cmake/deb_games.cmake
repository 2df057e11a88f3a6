# Run by CPack once the package's files are staged: Debian keeps games in /usr/games, so the
# programs move there from /usr/bin (the data folder is ../share/dravonek from either), stripped
# as dh_strip would.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(IS_DIRECTORY ${stage}/bin)
  file(MAKE_DIRECTORY ${stage}/games)
  file(GLOB programs ${stage}/bin/*)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME)
    file(RENAME ${program} ${stage}/games/${name})
    # As Debian's own packages are stripped: without the compilers' .comment notes either.
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                            ${stage}/games/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${name} failed")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${stage}/bin)
endif()
