# Calls: the call vocabulary (core/api/calls) and the call transport
# (core/network/calls: signalling records and their ciphers, the reliable
# signal transport over UDP, the audio packet cipher, the one-to-one call
# context and its media paths). Both directories lie
# inside trees the network library globs; it excludes them.
zorvek_library(zorvek_calls
  DIRS client-core/core/api/calls client-core/core/network/calls
  DEPS zorvek_runtime zorvek_network zorvek_rtaudio Qt5::Network OpenSSL::Crypto)

zorvek_tests(calls_tests
  DIRS tests/client-core/core/api/calls tests/client-core/core/network/calls
  DEPS zorvek_testsupport zorvek_calls zorvek_testpeers OpenSSL::Crypto)
