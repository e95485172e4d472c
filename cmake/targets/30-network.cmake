# Front connection, server APIs, message-service client and call transport.

# Deployment values of the product's servers: the one place they are set. Tests
# reach the loopback peers through the test environment variables
# (ZORVEK_TEST_FORCE_*) and pin their own CA with
# setPinnedCaCertificateForTesting, or a build of their own pins it
# (ZORVEK_PINNED_CA_FILE, with ZORVEK_PINNED_EXTRA_HOST for the deployment's
# file blocks). A release build keeps the product's CA (CMakeLists.txt).
set(ZORVEK_FRONT_HOST "front.zorvek.example" CACHE STRING "Front server host name")
set(ZORVEK_FRONT_DEFAULT_PORT 1443 CACHE STRING "Front server port")
set(ZORVEK_CALL_END_PORT 9000 CACHE STRING "UDP port of the call-end service that takes rejects by datagram")
set(ZORVEK_PRODUCT_DOMAIN_1 "zorvek.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_PRODUCT_DOMAIN_2 "zorvek-messenger.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_PRODUCT_DOMAIN_3 "zorvek-cdn.example" CACHE STRING "Product domain name (pinned TLS)")
set(ZORVEK_URL_SCHEME "zorvek" CACHE STRING "The product's own URL scheme")
set(ZORVEK_DEVICE_BOT_LOGIN_HASH "" CACHE STRING
  "Login hash (hex) of the device bot, the only sender of new-device notices; empty: the first one accepted")
set(ZORVEK_PRODUCT_CA_FILE "${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/pinned-ca.pem")
set(ZORVEK_PINNED_CA_FILE "${ZORVEK_PRODUCT_CA_FILE}"
  CACHE FILEPATH "PEM certificate of the only CA the product's servers are trusted through")
set(ZORVEK_PINNED_EXTRA_HOST "" CACHE STRING
  "A host outside the product's domains trusted through the pinned CA only, as they are (a loopback deployment's file blocks); empty in the product")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORVEK_PINNED_CA_FILE})
include(${CMAKE_SOURCE_DIR}/cmake/frontdeployment.cmake)
set(ZORVEK_NETWORK_GENERATED ${CMAKE_BINARY_DIR}/generated/network)
zorvek_front_deployment_header(${ZORVEK_NETWORK_GENERATED}/frontdeployment.h ${ZORVEK_PINNED_CA_FILE}
  "${ZORVEK_PINNED_EXTRA_HOST}" "${ZORVEK_RELEASE}")

# Where the front connection goes and what TLS trusts: a library of one source,
# so that a program can be linked with the same source built for other
# deployment values (zorvek_endpoint_variant) in its place.
add_library(zorvek_endpoint STATIC ${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/serverendpoint.cpp)
target_include_directories(zorvek_endpoint PUBLIC ${ZORVEK_NETWORK_GENERATED})
target_compile_options(zorvek_endpoint PRIVATE ${ZORVEK_WARNINGS})
target_link_libraries(zorvek_endpoint PUBLIC zorvek_runtime Qt5::Network)

# zorvek_endpoint_variant(NAME HEADER_DIR): the endpoint's object built with
# the frontdeployment.h in HEADER_DIR. Linked into a program as objects, it
# comes before the library, whose own object is then never pulled in.
function(zorvek_endpoint_variant name header_dir)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/serverendpoint.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${header_dir})
  target_compile_options(${name} PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(${name} PRIVATE zorvek_runtime Qt5::Network)
endfunction()

# The state dispatcher lies in the controllers' directory but is built here:
# the front connection reports through it. The UI-facing controllers beside it
# (controllers/uifacing, and the call controller in controllers/callcontroller)
# are a library of their own above this one. The call
# vocabulary and transport (api/calls, network/calls) are the calls library.
zorvek_library(zorvek_network
  DIRS client-core/core/network client-core/core/api client-core/core/controllers
  EXCLUDE client-core/core/network/deployment client-core/core/network/http client-core/core/api/messages client-core/core/controllers/uifacing
          client-core/core/controllers/callcontroller client-core/core/api/calls client-core/core/network/calls
  DEPS zorvek_endpoint zorvek_runtime zorvek_messenger zorvek_messagerecords zorvek_storage Qt5::Network
       OpenSSL::Crypto)

zorvek_tests(network_tests
  DIRS tests/client-core/core/network tests/client-core/core/api tests/client-core/core/controllers
  EXCLUDE tests/client-core/core/network/http tests/client-core/core/network/releasebuild
          tests/client-core/core/api/messages
          tests/client-core/core/controllers/uifacing tests/client-core/core/controllers/callcontroller
          tests/client-core/core/api/calls
          tests/client-core/core/network/calls
  DEPS zorvek_testsupport zorvek_network zorvek_testpeers)

# The endpoint as a release build compiles it (the product's CA, no host
# beyond the product's domains, no test server settings), checked against the
# loopback deployment; and a release configured with the deployment's CA
# (the one zorvek_run_shell_program pins) or a host beyond them is refused.
if(ZORVEK_BUILD_TESTS)
  set(zorvek_release_endpoint_dir ${CMAKE_BINARY_DIR}/generated/release-endpoint)
  zorvek_front_deployment_header(${zorvek_release_endpoint_dir}/frontdeployment.h ${ZORVEK_PRODUCT_CA_FILE} "" 1)
  zorvek_endpoint_variant(zorvek_endpoint_release ${zorvek_release_endpoint_dir})
  zorvek_tests(release_trust_tests
    DIRS tests/client-core/core/network/releasebuild
    DEPS zorvek_endpoint_release zorvek_testsupport zorvek_runtime zorvek_testpeers Qt5::Network)
  if(TARGET release_trust_tests)
    target_compile_definitions(release_trust_tests PRIVATE ZORVEK_PRODUCT_CA_FILE="${ZORVEK_PRODUCT_CA_FILE}")
  endif()
  foreach(refused "ZORVEK_PINNED_CA_FILE=${CMAKE_BINARY_DIR}/generated/run-client/ca/loopback-ca.pem"
                  "ZORVEK_PINNED_EXTRA_HOST=127.0.0.1")
    string(REGEX REPLACE "=.*" "" setting "${refused}")
    add_test(NAME ReleaseBuild.Refuses_${setting}
             COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/release-refused-${setting}
                     -DZORVEK_RELEASE=ON "-D${refused}")
    set_tests_properties(ReleaseBuild.Refuses_${setting} PROPERTIES
      PASS_REGULAR_EXPRESSION "A release build (pins the product's CA only|trusts no host through the pinned CA)")
  endforeach()
endif()
