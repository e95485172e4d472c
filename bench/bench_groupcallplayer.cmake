target_link_libraries(${bname} PRIVATE zorvek_rtaudio)
