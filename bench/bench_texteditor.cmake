# The message editor's text model.
target_link_libraries(${bname} PRIVATE zorvek_desktop Qt5::Qml Qt5::Quick)
