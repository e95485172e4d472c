# The update checker's tests talk to the loopback update server.
if(TARGET desktop_ui_tests)
  target_link_libraries(desktop_ui_tests PRIVATE zorvek_testpeers)
endif()
