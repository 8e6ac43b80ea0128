# The player's program waiting for a deal, in a window under Xvfb: CPU and peak resident memory.
#   cmake --build build --target bench_client_idle
if(TARGET kalvor)
  add_custom_target(bench_client_idle
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/client_idle.sh $<TARGET_FILE:kalvor> 30
    DEPENDS kalvor
    USES_TERMINAL
    VERBATIM)
endif()
