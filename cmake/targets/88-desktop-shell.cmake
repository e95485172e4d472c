# The program as its screen tests run it: the program's own main with a test
# hook (tests/programs/shell), and the tests that run it on their X display
# against the loopback deployment.
if(ZORVEK_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp
   AND EXISTS ${CMAKE_SOURCE_DIR}/client-desktop/src/app/client.h)
  add_executable(zorvek_shell_program
    ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp ${CMAKE_SOURCE_DIR}/tests/programs/shell/shellhook.cpp)
  target_compile_options(zorvek_shell_program PRIVATE ${ZORVEK_WARNINGS})
  target_include_directories(zorvek_shell_program PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(zorvek_shell_program PRIVATE zorvek_desktop_app Qt5::Test)

  zorvek_tests(desktop_shell_tests
    DIRS tests/client-desktop/shell
    DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_testpeers
    GUI)
  if(TARGET desktop_shell_tests)
    add_dependencies(desktop_shell_tests zorvek_shell_program)
    target_compile_definitions(desktop_shell_tests PRIVATE
      ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>"
      ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/shell")
  endif()
endif()

# The main view as a person uses it, in the same program against the same
# deployment, with its own reference pictures.
if(TARGET zorvek_shell_program)
  zorvek_tests(desktop_mainview_tests
    DIRS tests/client-desktop/mainview
    DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_testpeers
    GUI)
  if(TARGET desktop_mainview_tests)
    add_dependencies(desktop_mainview_tests zorvek_shell_program)
    target_compile_definitions(desktop_mainview_tests PRIVATE
      ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>"
      ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/mainview")
  endif()
endif()

# The message editor as a person uses it: formatting, replies and edits,
# mentions, attachments by paste and drop, voice messages and drafts.
if(TARGET zorvek_shell_program)
  zorvek_tests(desktop_editor_tests
    DIRS tests/client-desktop/editor
    DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_testpeers
    GUI)
  if(TARGET desktop_editor_tests)
    add_dependencies(desktop_editor_tests zorvek_shell_program)
    target_compile_definitions(desktop_editor_tests PRIVATE
      ZORVEK_SHELL_PROGRAM="$<TARGET_FILE:zorvek_shell_program>"
      ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/editor")
  endif()
endif()
