# The player's game code as a library, driven by kalvor/main.cpp on the SDL2 machine and by the
# tests on a fake machine.
add_library(kalvor_client_game STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client.cpp)
target_link_libraries(kalvor_client_game PUBLIC kalvor_swap kalvor_frame kalvor_platform_core)
target_include_directories(kalvor_client_game PUBLIC ${PROJECT_SOURCE_DIR})
