# The solver over every deal, and the evaluator on the answers players send.
add_executable(arith_bench ${CMAKE_CURRENT_LIST_DIR}/arith_bench.cpp)
target_link_libraries(arith_bench PRIVATE kalvor_arith benchmark::benchmark)
