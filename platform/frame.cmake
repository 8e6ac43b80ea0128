# The player's screen: the frame, its drawing primitives and the 8x8 PC font, compiled in from
# the console font that Debian's console-data package ships (read at build time only).
set(KALVOR_PC_FONT /usr/share/consolefonts/cp865-8x8.psf.gz CACHE FILEPATH
    "The 8x8 PC console font the player's screen font is built from")
if(NOT EXISTS ${KALVOR_PC_FONT})
  message(FATAL_ERROR "The 8x8 PC font ${KALVOR_PC_FONT} is missing: install Debian's "
                      "console-data package (tools/install-deps.sh does), or point "
                      "KALVOR_PC_FONT at a copy of cp865-8x8.psf.gz.")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(pc_font_table ${CMAKE_CURRENT_BINARY_DIR}/pc_font_glyphs.cpp)
add_custom_command(
  OUTPUT ${pc_font_table}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/pc_font_gen.py
          ${KALVOR_PC_FONT} ${pc_font_table}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/pc_font_gen.py ${KALVOR_PC_FONT}
  COMMENT "Building the 8x8 PC font table"
  VERBATIM)

add_library(kalvor_frame STATIC ${CMAKE_CURRENT_SOURCE_DIR}/frame.cpp ${pc_font_table})
target_include_directories(kalvor_frame PUBLIC ${PROJECT_SOURCE_DIR})
