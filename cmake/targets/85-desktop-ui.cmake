# The QML UI service: engine set-up, type registration, navigation, image
# providers and the QML resource tree.
find_package(Qt5 5.15 REQUIRED COMPONENTS Qml Quick QuickControls2 Svg)
zorvek_library(zorvek_desktop_ui
  DIRS client-desktop/src/ui
  DEPS zorvek_desktop_uimodels Qt5::Qml Qt5::Quick Qt5::QuickControls2 Qt5::Svg)

zorvek_tests(desktop_ui_tests
  DIRS tests/client-desktop/ui
  DEPS zorvek_testsupport_desktop zorvek_desktop_ui
  GUI)
