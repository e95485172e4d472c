# The real client's resident memory idle on a large profile and after
# opening chats, against the loopback deployment, beside a bare engine's
# window (bench_shellstart's); it renders, so it runs on an X display
# (scripts/with-xvfb.sh build/bench/bench_idlememory).
add_dependencies(${bname} bench_shellstart_bare)
target_link_libraries(${bname} PRIVATE zorvek_testpeers zorvek_testsupport_desktop Qt5::Test)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${bname} PRIVATE
  ZORVEK_DEFAULT_CONTAINER_PASSWORD="${ZORVEK_DEFAULT_CONTAINER_PASSWORD}"
  ZORVEK_BENCH_BARE_WINDOW="$<TARGET_FILE:bench_shellstart_bare>")
if(TARGET zorvek_shell_program)
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
endif()
