# The multimedia viewer's picture and video paths, rendered, so it runs on an
# X display: scripts/with-xvfb.sh build/bench/bench_multimediaviewer
if(TARGET zorvek_desktop_ui)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_qml zorvek_desktop_ui zorvek_desktop_multimedia)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml)
  target_compile_definitions(${bname} PRIVATE
    ZORVEK_VIEWER_QML_DIR="${CMAKE_SOURCE_DIR}/qml/MultimediaViewer")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
