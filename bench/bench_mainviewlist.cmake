# The main view's chat list with 10,000 chats against a list of plain
# rectangles; rendered, so it runs on an X display:
# scripts/with-xvfb.sh build/bench/bench_mainviewlist
if(TARGET zorvek_desktop_ui AND TARGET zorvek_desktop_services)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_qml zorvek_desktop_ui zorvek_desktop_services Qt5::Test)
  target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml)
  target_compile_definitions(${bname} PRIVATE
    ZORVEK_CHAT_LIST_VIEW="${CMAKE_SOURCE_DIR}/qml/ChatsPanel/ChatListView.qml")
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
# With ZORVEK_QML_PROFILING, qmlprofiler can record a run:
# bench_mainviewlist -qmljsdebugger=port:3768,block, and qmlprofiler --attach.
if(ZORVEK_QML_PROFILING)
  target_compile_definitions(${bname} PRIVATE QT_QML_DEBUG)
endif()
