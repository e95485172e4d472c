# The conversation of the real client (its main with the test hook) on a
# chat of 100,000 messages, against the loopback deployment, beside a plain
# ListView in the bench's own window; it renders, so it runs on an X display
# (xvfb-run -a build/bench/bench_conversation).
target_link_libraries(${bname} PRIVATE zorvek_testpeers zorvek_testsupport_desktop Qt5::Test Qt5::Quick)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${bname} PRIVATE
  ZORVEK_DEFAULT_CONTAINER_PASSWORD="${ZORVEK_DEFAULT_CONTAINER_PASSWORD}")
if(TARGET zorvek_shell_program)
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
endif()
