# Desktop repositories and entities: the GUI thread's caches of the core's
# contacts, chats, files, messages and calls.
zorvek_library(zorvek_desktop_repositories
  DIRS client-desktop/src/repositories
  DEPS zorvek_desktop_services)

zorvek_tests(desktop_repositories_tests
  DIRS tests/client-desktop/repositories
  DEPS zorvek_testsupport_desktop zorvek_desktop_repositories zorvek_core zorvek_testpeers)
