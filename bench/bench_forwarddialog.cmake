# The forward dialog a conversation holds, over the real chat repository on
# the fake core, beside a plain dialog; rendered,
# so it runs on an X display: scripts/with-xvfb.sh build/bench/bench_forwarddialog
if(TARGET zorvek_desktop_ui AND TARGET zorvek_testsupport_desktop)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_qml zorvek_desktop_ui zorvek_desktop_uimodels
    zorvek_testsupport_desktop zorvek_core Qt5::Test)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${bname} PRIVATE ZORVEK_QML_SOURCE_DIR="${CMAKE_SOURCE_DIR}/qml")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
