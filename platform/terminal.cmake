# The server's terminal through ncurses, with its wide-character functions for the PC glyphs.
set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses)
if(NOT CURSES_FOUND)
  message(STATUS "ncursesw not found: the server program is not built")
  return()
endif()

add_library(kalvor_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal_machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pc_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pc_colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pc_keys.cpp)
target_include_directories(kalvor_terminal PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(kalvor_terminal SYSTEM PRIVATE ${CURSES_INCLUDE_DIRS})
target_compile_options(kalvor_terminal PRIVATE ${CURSES_CFLAGS})
target_link_libraries(kalvor_terminal PUBLIC kalvor_platform_core ${CURSES_LIBRARIES})
