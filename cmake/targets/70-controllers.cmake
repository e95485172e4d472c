# The UI-facing controllers of the core: container manager, files, service
# information, settings, voice messages (over the audio engine) and calls. The
# state dispatcher below them is part of the network library, which reports
# through it.
zorvek_library(zorvek_controllers
  DIRS client-core/core/controllers/uifacing client-core/core/controllers/callcontroller
  DEPS zorvek_runtime zorvek_storage zorvek_network zorvek_models zorvek_messageapi zorvek_rtaudio)

zorvek_tests(controllers_tests
  DIRS tests/client-core/core/controllers/uifacing tests/client-core/core/controllers/callcontroller
  DEPS zorvek_testsupport zorvek_controllers zorvek_testpeers)
