# The real client's resident memory idle on a large profile and after
# opening chats, against the loopback deployment, beside a bare engine's
# window (bench_shellstart's); it renders, so it runs on an X display
# (scripts/with-xvfb.sh build/bench/bench_idlememory).
include(${CMAKE_CURRENT_SOURCE_DIR}/benchshellprogram.cmake)
target_link_libraries(${bname} PRIVATE zorvek_storage)
add_dependencies(${bname} bench_shellstart_bare)
target_compile_definitions(${bname} PRIVATE ZORVEK_BENCH_BARE_WINDOW="$<TARGET_FILE:bench_shellstart_bare>")
