# The composition root of the desktop (Client, single instance) over every
# desktop layer and the core, and the program itself: a thin main.
zorvek_library(zorvek_desktop_app
  DIRS client-desktop/src/app
  DEPS zorvek_desktop_ui zorvek_core)
target_link_libraries(zorvek_desktop_app PRIVATE Qt5::CorePrivate)

if(EXISTS ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp)
  add_executable(zorvek ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp)
  target_compile_options(zorvek PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(zorvek PRIVATE zorvek_desktop_app)
endif()

zorvek_tests(desktop_app_tests
  DIRS tests/client-desktop/app
  DEPS zorvek_testsupport_desktop zorvek_desktop_app zorvek_testpeers
  GUI)

# The tests run the program itself as well.
if(TARGET desktop_app_tests AND TARGET zorvek)
  add_dependencies(desktop_app_tests zorvek)
endif()
