# Installing and packaging: the programs and tools under PREFIX/bin, a desktop entry and an icon
# for the player's program, a man page for each program and tool, and a .deb through CPack.
include(GNUInstallDirs)

foreach(program server kalvor kalvor-24 kalvor-swap kalvor-bot)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/kalvor-report DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kalvor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kalvor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kalvor-game
        DESTINATION ${CMAKE_INSTALL_BINDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
file(GLOB man_pages ${CMAKE_CURRENT_LIST_DIR}/man/*.[16])
foreach(page ${man_pages})
  get_filename_component(ext ${page} LAST_EXT)
  string(SUBSTRING ${ext} 1 1 section)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvor)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Kalvor developers <kalvor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-player arithmetic race: make 24 from four numbers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A server deals four numbers about once a minute; every player makes 24 from them.\n The programs talk through one shared file, so a room of machines plays on a network drive.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime libraries (ncurses, SDL2) are found by dpkg-shlibdeps from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")  # kalvor-report; its charts want matplotlib
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
