target_link_libraries(${bname} PRIVATE zorvek_controllers)
# The in-memory service-information model of the tests stands in for the model.
target_include_directories(${bname} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
