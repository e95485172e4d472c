# Front connection, server APIs, message-service client and call transport.

# Deployment values of the product's servers: the one place they are set. Tests
# reach the loopback peers through the test environment variables
# (ZORVEK_TEST_FORCE_*) and pin their own CA with
# setPinnedCaCertificateForTesting.
set(ZORVEK_FRONT_HOST "front.zorvek.example" CACHE STRING "Front server host name")
set(ZORVEK_FRONT_DEFAULT_PORT 1443 CACHE STRING "Front server port")
set(ZORVEK_CALL_END_PORT 9000 CACHE STRING "UDP port of the call-end service that takes rejects by datagram")
set(ZORVEK_PRODUCT_DOMAIN_1 "zorvek.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_PRODUCT_DOMAIN_2 "zorvek-messenger.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_PRODUCT_DOMAIN_3 "zorvek-cdn.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_URL_SCHEME "zorvek" CACHE STRING "The product's own URL scheme")
set(ZORVEK_DEVICE_BOT_LOGIN_HASH "" CACHE STRING
  "Login hash (hex) of the device bot, the only sender of new-device notices; empty: the first one accepted")
set(ZORVEK_PINNED_CA_FILE "${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/pinned-ca.pem"
  CACHE FILEPATH "PEM certificate of the only CA the product's servers are trusted through")
file(READ ${ZORVEK_PINNED_CA_FILE} ZORVEK_PINNED_CA_PEM)
string(REGEX REPLACE "[\"\\]" "" ZORVEK_PINNED_CA_PEM "${ZORVEK_PINNED_CA_PEM}")
string(REPLACE "\n" "\\n" ZORVEK_PINNED_CA_PEM "${ZORVEK_PINNED_CA_PEM}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORVEK_PINNED_CA_FILE})
# The test-only server settings are read by every build but a release one.
if(ZORVEK_RELEASE)
  set(ZORVEK_TEST_SERVER_SETTINGS 0)
else()
  set(ZORVEK_TEST_SERVER_SETTINGS 1)
endif()
set(ZORVEK_NETWORK_GENERATED ${CMAKE_BINARY_DIR}/generated/network)
configure_file(${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/frontdeployment.h.in
  ${ZORVEK_NETWORK_GENERATED}/frontdeployment.h @ONLY)

# The state dispatcher lies in the controllers' directory but is built here:
# the front connection reports through it. The UI-facing controllers beside it
# (controllers/uifacing, and the call controller in controllers/callcontroller)
# are a library of their own above this one. The call
# vocabulary and transport (api/calls, network/calls) are the calls library.
zorvek_library(zorvek_network
  DIRS client-core/core/network client-core/core/api client-core/core/controllers
  EXCLUDE client-core/core/network/http client-core/core/api/messages client-core/core/controllers/uifacing
          client-core/core/controllers/callcontroller client-core/core/api/calls client-core/core/network/calls
  DEPS zorvek_runtime zorvek_messenger zorvek_messagerecords zorvek_storage Qt5::Network OpenSSL::Crypto)
target_include_directories(zorvek_network PUBLIC ${ZORVEK_NETWORK_GENERATED})

zorvek_tests(network_tests
  DIRS tests/client-core/core/network tests/client-core/core/api tests/client-core/core/controllers
  EXCLUDE tests/client-core/core/network/http tests/client-core/core/api/messages
          tests/client-core/core/controllers/uifacing tests/client-core/core/controllers/callcontroller
          tests/client-core/core/api/calls
          tests/client-core/core/network/calls
  DEPS zorvek_testsupport zorvek_network zorvek_testpeers)
