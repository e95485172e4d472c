# The list models, presenters and list providers the QML screens bind to
# (built into zorvek_desktop_services).
zorvek_tests(desktop_uimodels_tests
  DIRS tests/client-desktop/models tests/client-desktop/presenters tests/client-desktop/providers
  DEPS zorvek_testsupport_desktop zorvek_desktop_uimodels zorvek_core zorvek_testpeers)
