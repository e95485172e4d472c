# The message repository's reply look-up and the last message provider's
# indexes, over the desktop services library.
if(TARGET zorvek_desktop_services)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_services zorvek_core)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
