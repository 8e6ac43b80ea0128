# The server's arithmetic from the shell: one deal's possible answer, every deal's, or the
# evaluator's verdict on answer texts.
add_executable(kalvor-24 ${CMAKE_CURRENT_LIST_DIR}/kalvor-24.cpp)
target_link_libraries(kalvor-24 PRIVATE kalvor_arith kalvor_platform_core)
