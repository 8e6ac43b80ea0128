# SPDX-License-Identifier: GPL-2.0-or-later
# kalvor-report: the host's standings, tables and pictures of a game, a Python tool.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/report ${CMAKE_BINARY_DIR}/tools/report)
