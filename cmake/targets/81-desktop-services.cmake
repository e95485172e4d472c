# The desktop's logic over the core, in one library: the services (the
# desktop's handle on the core and the services that send the user's requests
# to its controllers), the repositories and entities (the GUI thread's caches
# of the core's data), and the list models, presenters and list providers the
# screens bind to. They call each other both ways (a service asks a
# repository, a repository uses the core service; the message repository makes
# the message entries of the models), so they are one link unit; each area
# keeps its directory and its own test executable. The core service holds the
# core's interface, so the core links after them.
zorvek_library(zorvek_desktop_services
  DIRS client-desktop/src/services client-desktop/src/repositories client-desktop/src/models
       client-desktop/src/presenters client-desktop/src/providers
  DEPS zorvek_desktop zorvek_controllers zorvek_core)
# The names the areas' test executables and the layers above link.
add_library(zorvek_desktop_repositories INTERFACE)
target_link_libraries(zorvek_desktop_repositories INTERFACE zorvek_desktop_services)
add_library(zorvek_desktop_uimodels INTERFACE)
target_link_libraries(zorvek_desktop_uimodels INTERFACE zorvek_desktop_services)

# Beside the fakes, a few tests run the real core against the loopback peers.
zorvek_tests(desktop_services_tests
  DIRS tests/client-desktop/services
  DEPS zorvek_testsupport_desktop zorvek_desktop_services zorvek_core zorvek_testpeers)

# The password of a container whose user has set none. Containers made with
# it open only with the same value, so every build of the program keeps it.
set(ZORVEK_DEFAULT_CONTAINER_PASSWORD "qzxv" CACHE STRING "Password of a container without a user password")
target_compile_definitions(zorvek_desktop_services
  PRIVATE "ZORVEK_DEFAULT_CONTAINER_PASSWORD=\"${ZORVEK_DEFAULT_CONTAINER_PASSWORD}\"")
