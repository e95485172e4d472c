# The model runs over the tests' fakes of its neighbours, built with the tests.
if(TARGET zorvek_testsupport_common)
  target_link_libraries(${bname} PRIVATE zorvek_models zorvek_testsupport_common)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
