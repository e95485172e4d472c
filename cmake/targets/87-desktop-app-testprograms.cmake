# Test-only programs of the desktop application tests, run by them as real
# processes: the program's start as main runs it, with a recorder in place of
# the composition root. They lie beside the test executable.
if(ZORVEK_BUILD_TESTS)
  add_executable(zorvek_instance_program ${CMAKE_SOURCE_DIR}/tests/programs/desktopapp/instanceprogram.cpp)
  target_compile_options(zorvek_instance_program PRIVATE ${ZORVEK_WARNINGS})
  zorvek_test_code(zorvek_instance_program)
  target_include_directories(zorvek_instance_program PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(zorvek_instance_program PRIVATE zorvek_desktop_app)
  if(TARGET desktop_app_tests)
    add_dependencies(desktop_app_tests zorvek_instance_program)
  endif()
endif()
