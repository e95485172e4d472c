# The popup notifications of the QML UI service: the popup's QML as a resource
# of its own, and the sound through Qt Multimedia.
find_package(Qt5 5.15 REQUIRED COMPONENTS Multimedia)
target_sources(zorvek_desktop_ui PRIVATE ${CMAKE_SOURCE_DIR}/qml/notifications.qrc)
target_link_libraries(zorvek_desktop_ui PUBLIC Qt5::Multimedia)
