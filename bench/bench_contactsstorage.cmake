# The contacts' certificates come from the tests' certificate maker, built
# with the tests.
if(TARGET zorvek_testsupport_common)
  target_link_libraries(${bname} PRIVATE zorvek_storage zorvek_testsupport_common)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
