# The theme switch of the real client (the shell program) with 10,000 chats
# beside a reload of its main view, against the loopback deployment; it
# reads frames back, so it runs on an X display with OpenGL:
# xvfb-run -a build/bench/bench_themeswitch
if(TARGET zorvek_shell_program AND TARGET zorvek_testpeers)
  target_link_libraries(${bname} PRIVATE zorvek_testpeers zorvek_testsupport_desktop Qt5::Test Qt5::Sql)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${bname} PRIVATE
    ZORVEK_DEFAULT_CONTAINER_PASSWORD="${ZORVEK_DEFAULT_CONTAINER_PASSWORD}")
  add_dependencies(${bname} zorvek_shell_program)
  target_compile_definitions(${bname} PRIVATE ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
