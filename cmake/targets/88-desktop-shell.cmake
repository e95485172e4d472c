# The program as its screen tests run it: the program's own main with a test
# hook (tests/programs/shell), and the tests that run it on their X display
# against the loopback deployment.

# The screen tests of one area: the shell program run on their X display
# against the loopback deployment, with the area's reference pictures.
function(zorvek_shell_screen_tests name dir references)
  zorvek_tests(${name}
    DIRS ${dir}
    DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_testpeers
    COST 500
    GUI)
  if(TARGET ${name})
    add_dependencies(${name} zorvek_shell_program)
    target_compile_definitions(${name} PRIVATE
      ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>"
      ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/${references}")
  endif()
endfunction()

if(ZORVEK_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp
   AND EXISTS ${CMAKE_SOURCE_DIR}/client-desktop/src/app/client.h)
  # The main and the hook, compiled once for both shell programs below.
  add_library(zorvek_shell_program_objects OBJECT
    ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp ${CMAKE_SOURCE_DIR}/tests/programs/shell/shellhook.cpp)
  target_compile_options(zorvek_shell_program_objects PRIVATE ${ZORVEK_WARNINGS})
  target_include_directories(zorvek_shell_program_objects PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # The hook is test code; the main beside it is the product's.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/programs/shell/shellhook.cpp APPEND PROPERTY COMPILE_OPTIONS
    $<$<CONFIG:CI>:-O0>)
  target_link_libraries(zorvek_shell_program_objects PUBLIC zorvek_desktop_app Qt5::Test Qt5::QuickPrivate)
  add_executable(zorvek_shell_program)
  set_target_properties(zorvek_shell_program PROPERTIES AUTOMOC OFF)
  target_link_libraries(zorvek_shell_program PRIVATE zorvek_shell_program_objects)
  if(ZORVEK_QML_PROFILING)
    target_sources(zorvek_shell_program PRIVATE ${CMAKE_SOURCE_DIR}/tests/programs/shell/qmldebugging.cpp)
    target_compile_options(zorvek_shell_program PRIVATE ${ZORVEK_WARNINGS})
    target_compile_definitions(zorvek_shell_program PRIVATE QT_QML_DEBUG)
    target_link_libraries(zorvek_shell_program PRIVATE Qt5::Qml)
  endif()

  zorvek_shell_screen_tests(desktop_shell_tests tests/client-desktop/shell tests/data/shell)

  # The client as scripts/run.sh builds it in a directory of its own: pinned
  # to a deployment's CA (made by the tool when this is built, kept in
  # run-client/ca) and trusting the deployment's host through it, with the
  # hook only to drive its window (it is handed no CA). Only the endpoint's
  # one source is built again for it.
  set(zorvek_run_client_dir ${CMAKE_BINARY_DIR}/generated/run-client)
  add_custom_command(OUTPUT ${zorvek_run_client_dir}/frontdeployment.h
    COMMAND zorvek_loopback_deployment --ca-dir ${zorvek_run_client_dir}/ca --quit
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zorvek_run_client_dir}/frontdeployment.h
            -DCA_FILE=${zorvek_run_client_dir}/ca/loopback-ca.pem -DPINNED_HOST=127.0.0.1 -DRELEASE=0
            -DZORVEK_FRONT_HOST=${ZORVEK_FRONT_HOST} -DZORVEK_FRONT_DEFAULT_PORT=${ZORVEK_FRONT_DEFAULT_PORT}
            -DZORVEK_CALL_END_PORT=${ZORVEK_CALL_END_PORT} -DZORVEK_PRODUCT_DOMAIN_1=${ZORVEK_PRODUCT_DOMAIN_1}
            -DZORVEK_PRODUCT_DOMAIN_2=${ZORVEK_PRODUCT_DOMAIN_2} -DZORVEK_PRODUCT_DOMAIN_3=${ZORVEK_PRODUCT_DOMAIN_3}
            -DZORVEK_URL_SCHEME=${ZORVEK_URL_SCHEME} -DZORVEK_DEVICE_BOT_LOGIN_HASH=${ZORVEK_DEVICE_BOT_LOGIN_HASH}
            -P ${CMAKE_SOURCE_DIR}/cmake/frontdeployment.cmake
    DEPENDS zorvek_loopback_deployment ${CMAKE_SOURCE_DIR}/cmake/frontdeployment.cmake
            ${CMAKE_SOURCE_DIR}/client-core/core/network/deployment/frontdeployment.h.in
    VERBATIM)
  add_custom_target(zorvek_run_client_deployment DEPENDS ${zorvek_run_client_dir}/frontdeployment.h)
  zorvek_endpoint_variant(zorvek_endpoint_run ${zorvek_run_client_dir})
  add_dependencies(zorvek_endpoint_run zorvek_run_client_deployment)
  add_executable(zorvek_run_shell_program)
  set_target_properties(zorvek_run_shell_program PROPERTIES AUTOMOC OFF)
  target_link_libraries(zorvek_run_shell_program PRIVATE zorvek_endpoint_run zorvek_shell_program_objects)
  zorvek_tests(desktop_runclient_tests
    DIRS tests/client-desktop/runclient
    DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_testpeers
    COST 500
    GUI)
  if(TARGET desktop_runclient_tests)
    # Loaded into the client to fill its disk on a test's word.
    add_library(zorvek_test_nospace MODULE ${CMAKE_SOURCE_DIR}/tests/client-desktop/runclient/nospacepreload.c)
    set_target_properties(zorvek_test_nospace PROPERTIES AUTOMOC OFF)
    target_compile_options(zorvek_test_nospace PRIVATE ${ZORVEK_WARNINGS})
    target_link_libraries(zorvek_test_nospace PRIVATE ${CMAKE_DL_LIBS})
    add_dependencies(desktop_runclient_tests zorvek_run_shell_program zorvek_test_nospace)
    target_compile_definitions(desktop_runclient_tests PRIVATE
      ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_run_shell_program>"
      ZORVEK_RUN_CLIENT_CA_DIR="${zorvek_run_client_dir}/ca"
      ZORVEK_NO_SPACE_PRELOAD="$<TARGET_FILE:zorvek_test_nospace>")
  endif()
endif()

# The main view as a person uses it, the message editor (formatting, replies
# and edits, mentions, attachments by paste and drop, voice messages and
# drafts), a chat's details and its files and media, and calls between
# clients: each in the same program against the same deployment (calls with
# its call server), with its own reference pictures.
if(TARGET zorvek_shell_program)
  zorvek_shell_screen_tests(desktop_mainview_tests tests/client-desktop/mainview tests/data/mainview)
  zorvek_shell_screen_tests(desktop_editor_tests tests/client-desktop/editor tests/data/editor)
  zorvek_shell_screen_tests(desktop_chatdetails_tests tests/client-desktop/chatdetails tests/data/chatdetails)
  zorvek_shell_screen_tests(desktop_callui_tests tests/client-desktop/callui tests/data/callui)
  # The settings, likewise; the two-factor codes come from OpenSSL here.
  zorvek_shell_screen_tests(desktop_settings_tests tests/client-desktop/settings tests/data/settings)
  if(TARGET desktop_settings_tests)
    target_link_libraries(desktop_settings_tests PRIVATE OpenSSL::Crypto)
  endif()
  # The multimedia viewer over the main view.
  zorvek_shell_screen_tests(desktop_viewer_tests tests/client-desktop/viewer tests/data/viewer)
  if(TARGET desktop_viewer_tests)
    target_link_libraries(desktop_viewer_tests PRIVATE zorvek_desktop_multimedia)
  endif()
  # The conversation, on profiles whose chats are filled straight into the
  # storage.
  zorvek_shell_screen_tests(desktop_conversation_tests tests/client-desktop/conversation tests/data/conversation)
  if(TARGET desktop_conversation_tests)
    target_compile_definitions(desktop_conversation_tests PRIVATE
      ZORVEK_DEFAULT_CONTAINER_PASSWORD="${ZORVEK_DEFAULT_CONTAINER_PASSWORD}")
  endif()
endif()
