# The popup notifications over a started UI service; they render, so it runs
# on an X display (scripts/with-xvfb.sh build/bench/bench_notifications).
target_sources(${bname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench_uiservice.qrc)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${bname} PRIVATE zorvek_desktop_ui)
