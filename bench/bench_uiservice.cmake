# The UI service over a minimal main window of its own; it renders, so it runs
# on an X display (scripts/with-xvfb.sh build/bench/bench_uiservice).
target_sources(${bname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench_uiservice.qrc)
target_link_libraries(${bname} PRIVATE zorvek_desktop_ui)
