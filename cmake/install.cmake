# Install rules (GNUInstallDirs) and the Debian package (CPack). The programs go to bin/, the
# test cartridge to share/dravonek/ (found from the program's folder, so any prefix works), the
# desktop entry, icons, AppStream metadata, manual pages and the Debian documents to their
# usual folders under share/.
set(data_src ${PROJECT_SOURCE_DIR}/data)
set(data_bin ${PROJECT_BINARY_DIR}/data)
set(app_id org.dravonek.Dravonek)
set(DRAVONEK_VERSION ${PROJECT_VERSION})
file(MAKE_DIRECTORY ${data_bin})

# PNG icons drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert)
find_program(IMAGEMAGICK_CONVERT convert)
set(icon_sizes 16 24 32 48 64 128 256 512)
set(data_outputs)
if(RSVG_CONVERT OR IMAGEMAGICK_CONVERT)
  foreach(size IN LISTS icon_sizes)
    set(png ${data_bin}/icons/${size}x${size}/dravonek.png)
    if(RSVG_CONVERT)
      set(draw ${RSVG_CONVERT} -w ${size} -h ${size} ${data_src}/dravonek.svg -o ${png})
    else()
      set(draw ${IMAGEMAGICK_CONVERT} -background none -density 384 ${data_src}/dravonek.svg
               -resize ${size}x${size} ${png})
    endif()
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${data_bin}/icons/${size}x${size}
                       COMMAND ${draw}
                       DEPENDS ${data_src}/dravonek.svg VERBATIM)
    list(APPEND data_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "neither rsvg-convert nor ImageMagick found: no PNG icons (scripts/setup.sh)")
endif()

# Manual pages and the changelog, with the version filled in, compressed as Debian ships them.
foreach(page dravonek.6 dravonek-headless.6 changelog)
  set(in ${data_src}/${page})
  if(page STREQUAL "changelog")
    set(in ${data_src}/changelog.in)
  endif()
  configure_file(${in} ${data_bin}/${page} @ONLY)
  add_custom_command(OUTPUT ${data_bin}/${page}.gz
                     COMMAND gzip -9 -n -c ${data_bin}/${page} > ${data_bin}/${page}.gz
                     DEPENDS ${data_bin}/${page})
  list(APPEND data_outputs ${data_bin}/${page}.gz)
endforeach()
add_custom_target(dravonek_data ALL DEPENDS ${data_outputs})

if(TARGET dravonek)
  install(TARGETS dravonek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET dravonek-headless)
  install(TARGETS dravonek-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_BINARY_DIR}/cartridge/dravonek-test.zip DESTINATION ${DRAVONEK_DATA_DIR})
install(FILES ${data_src}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metadata's release is the project's version.
configure_file(${data_src}/${app_id}.metainfo.xml.in ${data_bin}/${app_id}.metainfo.xml @ONLY)
install(FILES ${data_bin}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data_src}/dravonek.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${data_bin}/dravonek.6.gz ${data_bin}/dravonek-headless.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${data_src}/copyright ${data_bin}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: scripts/package.sh makes it from a clean build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravonek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dravonek developers")
set(CPACK_PACKAGE_CONTACT "Dravonek developers <dravonek@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of a coin-operated vector arcade machine")
# CPack indents each line of the long description and writes an empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Dravonek runs a vector arcade machine's own program from a ROM set you
supply, on emulated hardware: the 6809 main processor, the mathbox, the
vector generator, and the sound board with a second 6809, a RIOT, four
POKEYs and a TMS5220 speech chip, drawn on the GPU like a vector monitor.

No ROM images come with it. A test cartridge written for the project
shows the whole machine working without them (dravonek --test-cartridge).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_games.cmake)
include(CPack)

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
