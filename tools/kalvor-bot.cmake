# kalvor-bot: players without a window. The logic is a library so that the tests drive it on a
# fake clock; the executable adds the signals and the sleeping.
add_library(kalvor_bot STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bot/answer_maker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot/bot_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot/bot_player.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot/bot_room.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot/deal_tally.cpp)
target_include_directories(kalvor_bot PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kalvor_bot PUBLIC kalvor_swap kalvor_arith kalvor_platform_core)

add_executable(kalvor-bot
  ${CMAKE_CURRENT_LIST_DIR}/bot/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bot/stop_signals.cpp)
target_link_libraries(kalvor-bot PRIVATE kalvor_bot)
