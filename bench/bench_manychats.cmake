# The real client on a profile of many chats, filled through the storages
# (benchmanychats.h), against the loopback deployment; it renders, so it runs
# on an X display (xvfb-run -a build/bench/bench_manychats).
include(${CMAKE_CURRENT_SOURCE_DIR}/benchshellprogram.cmake)
target_link_libraries(${bname} PRIVATE zorvek_storage)
