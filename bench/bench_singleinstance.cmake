# Runs the desktop application tests' program, built with the tests.
if(TARGET zorvek_instance_program)
  add_dependencies(${bname} zorvek_instance_program)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
