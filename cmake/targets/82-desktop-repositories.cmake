# Desktop repositories and entities (built into zorvek_desktop_services).
zorvek_tests(desktop_repositories_tests
  DIRS tests/client-desktop/repositories
  DEPS zorvek_testsupport_desktop zorvek_desktop_repositories zorvek_core zorvek_testpeers)
