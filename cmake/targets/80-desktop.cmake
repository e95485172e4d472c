# Desktop application shell, services, repositories, models and presenters.
zorvek_library(zorvek_desktop
  DIRS client-desktop/src
  DEPS zorvek_runtime Qt5::Gui Qt5::Widgets Qt5::Network)

zorvek_tests(desktop_tests
  DIRS tests/client-desktop
  DEPS zorvek_testsupport_gui zorvek_desktop)
