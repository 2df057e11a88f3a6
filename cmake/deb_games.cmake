# Run by CPack once the package's files are staged: Debian keeps games in /usr/games, so the
# programs move there from /usr/bin (the data folder is ../share/dravonek from either).
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(IS_DIRECTORY ${stage}/bin)
  file(MAKE_DIRECTORY ${stage}/games)
  file(GLOB programs ${stage}/bin/*)
  foreach(program IN LISTS programs)
    get_filename_component(name ${program} NAME)
    file(RENAME ${program} ${stage}/games/${name})
  endforeach()
  file(REMOVE_RECURSE ${stage}/bin)
endif()
