# Themed icons through the access manager the QML engine is given.
target_link_libraries(${bname} PRIVATE zorvek_desktop_qml)
