# SPDX-License-Identifier: GPL-2.0-or-later
# One poll of the server with 10, 50 and 200 records waiting: bench/poll_cost.py runs it on a
# local disk and on sshfs.
add_executable(poll_cost ${CMAKE_CURRENT_LIST_DIR}/poll_cost.cpp)
target_link_libraries(poll_cost PRIVATE kalvor_server_game kalvor_fake_machines)
