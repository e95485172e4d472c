# The chat list model of the desktop's list models.
if(TARGET zorvek_desktop_uimodels)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_uimodels zorvek_core)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
