# Two call APIs through the loopback call server of the tests.
if(TARGET zorvek_testsupport_common AND TARGET zorvek_testpeers)
  target_link_libraries(${bname} PRIVATE zorvek_calls zorvek_testsupport_common zorvek_testpeers)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
