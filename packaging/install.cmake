# SPDX-License-Identifier: GPL-2.0-or-later
# Installing (cmake --install) as Debian places a game: the programs and tools in PREFIX/games,
# their man pages in section 6, desktop entries for the player's program and the server, icons
# in the hicolor sizes, the AppStream metainfo and the documents. The Debian package (debian/)
# installs exactly this; CPack's .deb stays for other systems.
include(GNUInstallDirs)
set(KALVOR_INSTALL_GAMESDIR games CACHE STRING
    "Where the programs are installed, under the prefix (Debian: games, so /usr/games)")

# Each program under its installed name: the build tree's server is kalvor-server. Every program
# lands in build/bin, so a program built by a custom command installs the same way.
foreach(program server:kalvor-server kalvor kalvor-24 kalvor-swap kalvor-bot kalvor-report kalvor-web)
  string(REPLACE ":" ";" names ${program})
  list(GET names 0 target)
  list(GET names -1 installed_name)
  if(TARGET ${target})
    install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target}
            DESTINATION ${KALVOR_INSTALL_GAMESDIR} RENAME ${installed_name})
  endif()
endforeach()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/kalvor.desktop ${CMAKE_CURRENT_LIST_DIR}/kalvor-server.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# AppStream wants a reverse-DNS ID, and the metainfo file named after it. The desktop entries keep
# their names: the window's class is "kalvor", and desktops match windows to entries by it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/example.c_seed_8accdf49.kalvor.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icons: an SVG and PNGs at whole multiples of the 32-pixel picture, made at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_sizes 32 64 128 256)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_files ${icon_dir}/kalvor.svg)
foreach(size ${icon_sizes})
  list(APPEND icon_files ${icon_dir}/kalvor-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/icon_gen.py images
          ${CMAKE_CURRENT_LIST_DIR}/icon/kalvor-icon.txt ${icon_dir} ${icon_sizes}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/icon_gen.py ${CMAKE_CURRENT_LIST_DIR}/icon/kalvor-icon.txt
  COMMENT "Building the desktop's icons"
  VERBATIM)
add_custom_target(kalvor_icons ALL DEPENDS ${icon_files})
install(FILES ${icon_dir}/kalvor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${icon_sizes})
  install(FILES ${icon_dir}/kalvor-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kalvor.png)
endforeach()

file(GLOB man_pages ${CMAKE_CURRENT_LIST_DIR}/man/*.6)
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# The repository's README is about the source tree: the installed one names what is installed.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/README.installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME README.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kalvor maintainers <maintainers@users.noreply.c-seed-8accdf49.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-player arithmetic race: make 24 from four numbers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A server deals four numbers about once a minute; every player makes 24 from them.\n The programs talk through one shared file, so a room of machines plays on a network drive.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime libraries (ncurses, SDL2) are found by dpkg-shlibdeps from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kalvor-report runs on Debian's Python with matplotlib.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-matplotlib")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
