# Desktop services: the desktop's handle on the core and the services and
# presenters that send the user's requests to the core's controllers.
zorvek_library(zorvek_desktop_services
  DIRS client-desktop/src/services
  DEPS zorvek_desktop zorvek_controllers)

# Beside the fakes, a few tests run the real core against the loopback peers.
zorvek_tests(desktop_services_tests
  DIRS tests/client-desktop/services
  DEPS zorvek_testsupport_desktop zorvek_desktop_services zorvek_core zorvek_testpeers)
