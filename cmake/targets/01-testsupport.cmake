# Shared test support: a gtest main with a Qt application object (core or GUI)
# and the fake platform the core tests use.
if(ZORVEK_BUILD_TESTS)
  file(GLOB ZORVEK_TEST_SUPPORT CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.h)
  list(FILTER ZORVEK_TEST_SUPPORT EXCLUDE REGEX "testmain\\.cpp$")
  add_library(zorvek_testsupport_common STATIC ${ZORVEK_TEST_SUPPORT})
  target_include_directories(zorvek_testsupport_common PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(zorvek_testsupport_common PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(zorvek_testsupport_common PUBLIC zorvek_runtime GTest::gmock Qt5::Test)
  zorvek_test_code(zorvek_testsupport_common)
  zorvek_testlib_pch()
  target_precompile_headers(zorvek_testsupport_common REUSE_FROM zorvek_testlib_pch)
  zorvek_unity(zorvek_testsupport_common)

  # Core tests: QCoreApplication.
  add_library(zorvek_testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/testmain.cpp)
  zorvek_test_code(zorvek_testsupport)
  target_link_libraries(zorvek_testsupport PUBLIC zorvek_testsupport_common)
  # GUI tests (widgets, models, QML): QApplication.
  add_library(zorvek_testsupport_gui STATIC ${CMAKE_SOURCE_DIR}/tests/support/testmain.cpp)
  target_compile_definitions(zorvek_testsupport_gui PRIVATE ZORVEK_GUI_TEST_MAIN)
  zorvek_test_code(zorvek_testsupport_gui)
  target_link_libraries(zorvek_testsupport_gui PUBLIC zorvek_testsupport_common Qt5::Widgets)

  # Loopback stand-ins for the servers (test code only): built from the
  # protocols themselves, never from the client's own readers and writers.
  file(GLOB_RECURSE ZORVEK_TEST_PEERS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/peers/*.cpp ${CMAKE_SOURCE_DIR}/tests/peers/*.h)
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
  add_library(zorvek_testpeers STATIC ${ZORVEK_TEST_PEERS})
  target_include_directories(zorvek_testpeers PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(zorvek_testpeers PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(zorvek_testpeers PUBLIC Qt5::Core Qt5::Network OpenSSL::Crypto OpenSSL::SSL PkgConfig::ZORVEK_ABSL_CITY)
  # Compiled one by one, the peers' sources took longer than most libraries.
  zorvek_test_code(zorvek_testpeers)
  zorvek_testlib_pch()
  target_precompile_headers(zorvek_testpeers REUSE_FROM zorvek_testlib_pch)
  zorvek_unity(zorvek_testpeers)
endif()

# The loopback deployment on chosen ports, for running a client by hand.
if(ZORVEK_BUILD_TESTS)
  add_executable(zorvek_loopback_deployment ${CMAKE_SOURCE_DIR}/tests/deployment/loopbackdeploymentmain.cpp)
  target_compile_options(zorvek_loopback_deployment PRIVATE ${ZORVEK_WARNINGS})
  zorvek_test_code(zorvek_loopback_deployment)
  target_link_libraries(zorvek_loopback_deployment PRIVATE zorvek_testpeers)
  add_test(NAME LoopbackDeploymentTool.StartsAndPrintsItsPorts
           COMMAND zorvek_loopback_deployment --quit --ca-dir ${CMAKE_BINARY_DIR}/loopback-deployment-ca
                   --account alice@example.org:secret)
  set_tests_properties(LoopbackDeploymentTool.StartsAndPrintsItsPorts PROPERTIES
    PASS_REGULAR_EXPRESSION "front 127\\.0\\.0\\.1 [1-9][0-9]*\nmessage-service https://127\\.0\\.0\\.1:[1-9][0-9]*\nca .*loopback-ca\\.pem.*\naccount alice@example\\.org\n")
  # A second start keeps the CA the first one left.
  add_test(NAME LoopbackDeploymentTool.KeepsItsCaBetweenRuns
           COMMAND zorvek_loopback_deployment --quit --ca-dir ${CMAKE_BINARY_DIR}/loopback-deployment-ca)
  set_tests_properties(LoopbackDeploymentTool.KeepsItsCaBetweenRuns PROPERTIES
    DEPENDS LoopbackDeploymentTool.StartsAndPrintsItsPorts
    PASS_REGULAR_EXPRESSION "\nca [^\n]*loopback-ca\\.pem\nclient environment")
  # A look at the devices of an account that has none says so.
  add_test(NAME LoopbackDeploymentTool.SaysWhenAnAccountHasNoDevices
           COMMAND sh -c "printf 'devices alice@example.org\\n' | \"$1\" --quit --ca-dir \"$2\" --account alice@example.org:secret"
                   sh $<TARGET_FILE:zorvek_loopback_deployment> ${CMAKE_BINARY_DIR}/loopback-deployment-ca)
  set_tests_properties(LoopbackDeploymentTool.SaysWhenAnAccountHasNoDevices PROPERTIES
    DEPENDS LoopbackDeploymentTool.StartsAndPrintsItsPorts
    PASS_REGULAR_EXPRESSION "\nno devices for alice@example\\.org\n")
  # An account kept in the state directory is there at the next start,
  # without being named again; its file is the owner's alone.
  set(zorvek_tool_state ${CMAKE_BINARY_DIR}/loopback-deployment-state)
  add_test(NAME LoopbackDeploymentTool.KeepsItsStateBetweenRuns_Setup
           COMMAND ${CMAKE_COMMAND} -E rm -rf ${zorvek_tool_state})
  add_test(NAME LoopbackDeploymentTool.KeepsItsStateBetweenRuns_First
           COMMAND zorvek_loopback_deployment --quit --ca-dir ${CMAKE_BINARY_DIR}/loopback-deployment-ca
                   --state-dir ${zorvek_tool_state} --account kept@example.org:secret)
  add_test(NAME LoopbackDeploymentTool.KeepsItsStateBetweenRuns
           COMMAND zorvek_loopback_deployment --quit --ca-dir ${CMAKE_BINARY_DIR}/loopback-deployment-ca
                   --state-dir ${zorvek_tool_state})
  set_tests_properties(LoopbackDeploymentTool.KeepsItsStateBetweenRuns_Setup PROPERTIES
    FIXTURES_SETUP zorvek_tool_state_empty)
  set_tests_properties(LoopbackDeploymentTool.KeepsItsStateBetweenRuns_First PROPERTIES
    FIXTURES_REQUIRED zorvek_tool_state_empty FIXTURES_SETUP zorvek_tool_state_kept
    PASS_REGULAR_EXPRESSION "\naccount kept@example\\.org\n")
  set_tests_properties(LoopbackDeploymentTool.KeepsItsStateBetweenRuns PROPERTIES
    FIXTURES_REQUIRED zorvek_tool_state_kept
    PASS_REGULAR_EXPRESSION "\naccount kept@example\\.org\n.*\nstate [^\n]*loopback-deployment-state\n")
endif()
