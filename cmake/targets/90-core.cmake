# The core's composition root: builds, starts and stops every component of
# the layers below and is what the desktop holds of the core.
zorvek_library(zorvek_core
  DIRS client-core/core/core
  DEPS zorvek_runtime zorvek_storage zorvek_network zorvek_smapi zorvek_messageapi zorvek_models zorvek_controllers
       zorvek_rtaudio OpenSSL::Crypto)

zorvek_tests(core_tests
  DIRS tests/client-core/core/core
  DEPS zorvek_testsupport zorvek_core)
