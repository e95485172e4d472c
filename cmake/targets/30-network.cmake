# Front connection, server APIs, message-service client and call transport.
zorvek_library(zorvek_network
  DIRS client-core/core/network client-core/core/api
  DEPS zorvek_runtime zorvek_messenger zorvek_storage Qt5::Network)

zorvek_tests(network_tests
  DIRS tests/client-core/core/network tests/client-core/core/api tests/peers
  DEPS zorvek_testsupport zorvek_network)
