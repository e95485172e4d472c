# The list models, presenters and list providers the QML screens bind to.
zorvek_library(zorvek_desktop_uimodels
  DIRS client-desktop/src/models client-desktop/src/presenters client-desktop/src/providers
  DEPS zorvek_desktop_repositories)

zorvek_tests(desktop_uimodels_tests
  DIRS tests/client-desktop/models tests/client-desktop/presenters tests/client-desktop/providers
  DEPS zorvek_testsupport_desktop zorvek_desktop_uimodels zorvek_core zorvek_testpeers)
