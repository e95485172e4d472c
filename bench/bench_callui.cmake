# Two real clients (the shell program) calling each other through the
# loopback deployment; run on an X display: xvfb-run -a bench/bench_callui
if(TARGET zorvek_shell_program AND TARGET zorvek_testpeers)
  target_link_libraries(${bname} PRIVATE zorvek_testpeers Qt5::Test)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
