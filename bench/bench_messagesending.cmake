# Needs the loopback message service of the tests.
if(TARGET zorvek_testpeers)
  target_link_libraries(${bname} PRIVATE zorvek_messageapi zorvek_testpeers)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_sources(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/testcertificates.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/support/testplatform.cpp)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
