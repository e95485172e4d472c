# The chats panel's search over its recipients: the real chat and contact
# repositories on the fake core, beside a QSortFilterProxyModel over the names.
if(TARGET zorvek_testsupport_desktop)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_uimodels zorvek_testsupport_desktop zorvek_core)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
