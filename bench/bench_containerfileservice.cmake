# The container file service over a real container, its files reached through
# the desktop tests' fake core.
if(TARGET zorvek_testsupport_desktop)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_services zorvek_testsupport_desktop zorvek_core)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
