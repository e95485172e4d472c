# The avatar path of the asynchronous image responses.
target_link_libraries(${bname} PRIVATE zorvek_desktop)
