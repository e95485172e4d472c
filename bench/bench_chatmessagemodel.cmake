# The conversation model of the desktop's list models, over the tests' entry
# repository.
if(TARGET zorvek_desktop_uimodels)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_uimodels zorvek_core)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
