# The operator's view of a swap file: dump, send, follow.
add_executable(kalvor-swap ${CMAKE_CURRENT_LIST_DIR}/kalvor-swap.cpp)
target_link_libraries(kalvor-swap PRIVATE kalvor_swap kalvor_platform_core)
