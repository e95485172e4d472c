# The media player's decoder against the ffmpeg tool on the same file.
if(TARGET zorvek_desktop_multimedia)
  target_link_libraries(${bname} PRIVATE zorvek_desktop_multimedia)
else()
  set_target_properties(${bname} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
