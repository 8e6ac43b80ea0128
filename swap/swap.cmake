add_library(kalvor_swap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/swap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ride_out.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/digits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp)
target_include_directories(kalvor_swap PUBLIC ${PROJECT_SOURCE_DIR})
