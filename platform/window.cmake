# The player's window, keys and speaker on SDL2: the only code of the player's program that
# knows SDL.
find_package(SDL2 CONFIG QUIET)
if(TARGET SDL2::SDL2)
  set(kalvor_sdl2 SDL2::SDL2)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KALVOR_SDL2 REQUIRED IMPORTED_TARGET sdl2)
  set(kalvor_sdl2 PkgConfig::KALVOR_SDL2)
endif()

# The window's icon, from the same picture as the desktop's icons.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(window_icon_table ${CMAKE_CURRENT_BINARY_DIR}/window_icon.cpp)
add_custom_command(
  OUTPUT ${window_icon_table}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/icon_gen.py table
          ${PROJECT_SOURCE_DIR}/packaging/icon/kalvor-icon.txt ${window_icon_table}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/icon_gen.py ${PROJECT_SOURCE_DIR}/packaging/icon/kalvor-icon.txt
  COMMENT "Building the window's icon"
  VERBATIM)

add_library(kalvor_window STATIC
  ${window_icon_table}
  ${CMAKE_CURRENT_LIST_DIR}/sdl_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_scaling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_square_wave.cpp)
target_include_directories(kalvor_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kalvor_window PUBLIC kalvor_frame kalvor_platform_core ${kalvor_sdl2})
