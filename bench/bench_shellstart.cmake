# The real client's start to its first frames, beside a bare engine's window,
# against the loopback deployment; it renders, so it runs on an X display
# (scripts/with-xvfb.sh build/bench/bench_shellstart).
add_executable(bench_shellstart_bare ${CMAKE_CURRENT_SOURCE_DIR}/shellstart/barewindow.cpp)
target_compile_options(bench_shellstart_bare PRIVATE ${ZORVEK_WARNINGS})
target_link_libraries(bench_shellstart_bare PRIVATE Qt5::Quick Qt5::Qml)
add_dependencies(${bname} bench_shellstart_bare)
target_link_libraries(${bname} PRIVATE zorvek_testpeers Qt5::Test)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${bname} PRIVATE ZORVEK_BENCH_BARE_WINDOW="$<TARGET_FILE:bench_shellstart_bare>")
if(TARGET zorvek_shell_program)
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
endif()
