# The header-only in-memory container file of tests/support.
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${bname} PRIVATE zorvek_rtaudio)
