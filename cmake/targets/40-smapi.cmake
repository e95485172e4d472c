# Message-service client: the HTTPS request engine, requests, responses,
# block transfers and header and history fetches. Its loopback peer lives in
# tests/peers.
zorvek_library(zorvek_smapi
  DIRS client-core/core/network/http
  DEPS zorvek_runtime zorvek_messenger zorvek_messagerecords zorvek_network Qt5::Network)

zorvek_tests(smapi_tests
  DIRS tests/client-core/core/network/http
  DEPS zorvek_testsupport zorvek_smapi zorvek_testpeers)
