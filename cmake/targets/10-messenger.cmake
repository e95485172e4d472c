# Records and serializers of namespace Messenger.
zorvek_library(zorvek_messenger
  DIRS client-core/messenger
  DEPS zorvek_runtime)

zorvek_tests(messenger_tests
  DIRS tests/client-core/messenger
  DEPS zorvek_testsupport zorvek_messenger)
