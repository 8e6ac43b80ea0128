add_executable(swap_bench ${CMAKE_CURRENT_LIST_DIR}/swap_bench.cpp)
target_link_libraries(swap_bench PRIVATE kalvor_swap benchmark::benchmark)
