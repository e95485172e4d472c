# The call controller over the real call model and calls storage, with the
# tests' fakes of its other neighbours, built with the tests.
if(TARGET zorvek_testsupport_common)
  target_link_libraries(${bname} PRIVATE zorvek_controllers zorvek_testsupport_common)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
