target_link_libraries(${bname} PRIVATE zorvek_messageapi)
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_sources(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/testcertificates.cpp)
