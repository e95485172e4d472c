# Whole cores against the loopback deployment, built with the tests.
if(TARGET zorvek_testsupport_common)
  target_link_libraries(${bname} PRIVATE zorvek_core zorvek_testsupport_common zorvek_testpeers)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
