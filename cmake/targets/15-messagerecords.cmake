# Records of the message send/receive API and their persisted forms: below the
# storages, which keep them, and the message API, which makes them.
zorvek_library(zorvek_messagerecords
  DIRS client-core/core/api/messages/records
  DEPS zorvek_runtime zorvek_messenger Qt5::Network)

zorvek_tests(messagerecords_tests
  DIRS tests/client-core/core/api/messages/records
  DEPS zorvek_testsupport zorvek_messagerecords)
