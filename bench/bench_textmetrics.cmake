# The shell's text measuring element.
target_link_libraries(${bname} PRIVATE zorvek_desktop)
