# The style's modules and the gallery of the tests; rendered, so it runs on
# an X display: scripts/with-xvfb.sh build/bench/bench_qmlstyle
if(TARGET zorvek_desktop_ui)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_qml zorvek_desktop_ui Qt5::Test)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml)
  target_compile_definitions(${bname} PRIVATE
    ZORVEK_QML_GALLERY="${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/gallery/Gallery.qml")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
