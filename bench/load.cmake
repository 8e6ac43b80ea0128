# The game under a full room: the send-to-poll latency probe that bench/load.sh runs beside it.
find_package(Threads REQUIRED)
add_executable(latency_probe ${CMAKE_CURRENT_LIST_DIR}/latency_probe.cpp)
target_link_libraries(latency_probe PRIVATE kalvor_swap kalvor_platform_core Threads::Threads)
