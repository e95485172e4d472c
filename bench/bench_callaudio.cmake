# The calls code's cipher is not linked yet: the tests' stand-in serves.
if(TARGET zorvek_testsupport_common)
  target_link_libraries(${bname} PRIVATE zorvek_rtaudio zorvek_testsupport_common)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
