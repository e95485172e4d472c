# What a benchmark of the real client (the shell program with the test hook)
# against the loopback deployment links and knows, for its own .cmake to
# include.
target_link_libraries(${bname} PRIVATE zorvek_testpeers zorvek_testsupport_desktop Qt5::Test Qt5::Quick)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${bname} PRIVATE
  ZORVEK_DEFAULT_CONTAINER_PASSWORD="${ZORVEK_DEFAULT_CONTAINER_PASSWORD}")
if(TARGET zorvek_shell_program)
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
endif()
