# The game under a full room: the send-to-poll latency probe that bench/load.sh runs beside it.
find_package(Threads REQUIRED)
add_executable(latency_probe ${CMAKE_CURRENT_LIST_DIR}/latency_probe.cpp)
target_link_libraries(latency_probe PRIVATE kalvor_swap kalvor_platform_core Threads::Threads)

# A smoke run of the load benchmark: the server, five bots and the probe for one deal (about
# half a minute). The real figures come from bench/load.sh run by hand: it runs for minutes.
find_program(KALVOR_TMUX tmux)
find_program(KALVOR_TASKSET taskset)
if(TARGET server AND TARGET kalvor-bot AND TARGET kalvor-swap AND KALVOR_TMUX AND KALVOR_TASKSET)
  add_test(NAME load_smoke
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/load.sh --bin ${CMAKE_BINARY_DIR}/bin --bots 5
                   --deals 1 --idle 0 --latency 3 --seed 1)
  # A deal lasts at most 1080 ticks (59 s) after the first one, which waits for the bots to log in.
  set_tests_properties(load_smoke PROPERTIES TIMEOUT 180 LABELS load)
  # A room of 120, more than one record a poll could keep playing: all log in at once and answer
  # within 8 s of each deal, so that the deals are short (about a minute in all); every roll-call
  # answer and answer must be judged in its own deal, and nobody dropped.
  add_test(NAME load_full_room
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/load.sh --bin ${CMAKE_BINARY_DIR}/bin --bots 120
                   --deals 3 --think 8 --idle 0 --latency 0 --seed 3 --expect-all)
  set_tests_properties(load_full_room PROPERTIES TIMEOUT 300 LABELS load)
endif()
