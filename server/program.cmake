# The server program on the real terminal.
if(TARGET kalvor_terminal)
  add_executable(server ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  target_link_libraries(server PRIVATE kalvor_server_game kalvor_terminal)
endif()
