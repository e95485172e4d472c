# Message cryptography (blocks, headers, crypto tasks) and the message
# send/receive API with its queues.
zorvek_library(zorvek_messageapi
  DIRS client-core/core/api/messages
  EXCLUDE client-core/core/api/messages/records
  DEPS zorvek_runtime zorvek_messenger zorvek_messagerecords zorvek_storage zorvek_network zorvek_smapi)

zorvek_tests(messageapi_tests
  DIRS tests/client-core/core/api/messages
  EXCLUDE tests/client-core/core/api/messages/records
  DEPS zorvek_testsupport zorvek_messageapi zorvek_testpeers)
