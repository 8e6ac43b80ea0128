# The player's program: the game (kalvor_client_game) on the SDL2 machine.
if(TARGET kalvor_client_game)
  add_executable(kalvor ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(kalvor PRIVATE kalvor_client_game kalvor_window kalvor_swap)
endif()
