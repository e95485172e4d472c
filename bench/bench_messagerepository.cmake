# The message repository runs over the desktop tests' fake core, built with the tests.
if(TARGET zorvek_testsupport_desktop)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_repositories zorvek_testsupport_desktop zorvek_core SQLite::SQLite3)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
