# The popup notifications of the QML UI service: the popup's QML as a resource
# of its own over the program's QML modules, and the sound through Qt
# Multimedia.
find_package(Qt5 5.15 REQUIRED COMPONENTS Multimedia)
target_sources(zorvek_desktop_ui PRIVATE ${CMAKE_SOURCE_DIR}/qml/notifications.qrc)
target_link_libraries(zorvek_desktop_ui PUBLIC zorvek_desktop_qml Qt5::Multimedia)
