# Desktop services: the desktop's handle on the core and the services and
# presenters that send the user's requests to the core's controllers.
zorvek_library(zorvek_desktop_services
  DIRS client-desktop/src/services
  DEPS zorvek_desktop zorvek_controllers)

# Beside the fakes, a few tests run the real core against the loopback peers.
zorvek_tests(desktop_services_tests
  DIRS tests/client-desktop/services
  DEPS zorvek_testsupport_desktop zorvek_desktop_services zorvek_core zorvek_testpeers)

# The password of a container whose user has set none. Containers made with
# it open only with the same value, so every build of the program keeps it.
set(ZORVEK_DEFAULT_CONTAINER_PASSWORD "qzxv" CACHE STRING "Password of a container without a user password")
target_compile_definitions(zorvek_desktop_services
  PRIVATE "ZORVEK_DEFAULT_CONTAINER_PASSWORD=\"${ZORVEK_DEFAULT_CONTAINER_PASSWORD}\"")
