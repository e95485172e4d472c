# The popup notifications of the QML UI service: the popup's QML as a resource
# of its own over the program's QML modules, and the sound through Qt
# Multimedia.
find_package(Qt5 5.15 REQUIRED COMPONENTS Multimedia)
target_sources(zorvek_desktop_ui PRIVATE ${CMAKE_SOURCE_DIR}/qml/notifications.qrc)
target_link_libraries(zorvek_desktop_ui PUBLIC zorvek_desktop_qml Qt5::Multimedia)

# The tray presenter listens to the core service, whose core interface's type
# information a sanitizer build's checks need from the core.
if(TARGET desktop_ui_tests)
  target_link_libraries(desktop_ui_tests PRIVATE zorvek_desktop_services zorvek_core)
endif()
