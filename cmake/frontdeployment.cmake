# The deployment values one build pins, written into frontdeployment.h: by
# cmake/targets/30-network.cmake at configure time, and as a script
# (cmake -P, the values as -D) by a build step that pins a CA made then.
set(ZORVEK_FRONT_DEPLOYMENT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../client-core/core/network/deployment/frontdeployment.h.in)

# zorvek_front_deployment_header(OUTPUT CA_FILE PINNED_HOST RELEASE): the other
# values are the ZORVEK_* variables in scope.
function(zorvek_front_deployment_header output ca_file pinned_host release)
  file(READ ${ca_file} ZORVEK_PINNED_CA_PEM)
  string(REGEX REPLACE "[\"\\]" "" ZORVEK_PINNED_CA_PEM "${ZORVEK_PINNED_CA_PEM}")
  string(REPLACE "\n" "\\n" ZORVEK_PINNED_CA_PEM "${ZORVEK_PINNED_CA_PEM}")
  set(ZORVEK_PINNED_EXTRA_HOST "${pinned_host}")
  # The test-only server settings are read by every build but a release one.
  if(release)
    set(ZORVEK_TEST_SERVER_SETTINGS 0)
  else()
    set(ZORVEK_TEST_SERVER_SETTINGS 1)
  endif()
  configure_file(${ZORVEK_FRONT_DEPLOYMENT_TEMPLATE} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zorvek_front_deployment_header(${OUTPUT} ${CA_FILE} "${PINNED_HOST}" ${RELEASE})
endif()
