# The entities and their mapper.
target_link_libraries(${bname} PRIVATE zorvek_desktop_repositories)
