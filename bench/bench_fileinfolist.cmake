# The file info list and its filtered view over a recording file repository.
if(TARGET zorvek_testsupport_desktop)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_uimodels zorvek_testsupport_desktop zorvek_core)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
