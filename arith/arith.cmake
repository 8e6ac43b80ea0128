add_library(kalvor_arith STATIC
  ${CMAKE_CURRENT_LIST_DIR}/js.cpp
  ${CMAKE_CURRENT_LIST_DIR}/answer24.cpp)
target_include_directories(kalvor_arith PUBLIC ${PROJECT_SOURCE_DIR})
