# The server's game code as a library, driven by server/main.cpp on the real terminal and by the
# tests on a fake machine.
add_library(kalvor_server_game STATIC
  ${CMAKE_CURRENT_LIST_DIR}/server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/judging.cpp)
target_link_libraries(kalvor_server_game PUBLIC kalvor_swap kalvor_arith kalvor_platform_core)
target_include_directories(kalvor_server_game PUBLIC ${PROJECT_SOURCE_DIR})
