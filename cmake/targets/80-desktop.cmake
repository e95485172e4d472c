# Desktop application shell, services, repositories, models and presenters.

# Build identity and deployment addresses: the one place they are set. Tests
# may point the addresses at the loopback peers with -D.
set(ZORVEK_APP_NAME "Zorvek" CACHE STRING "Application name")
set(ZORVEK_APP_DISPLAY_NAME "Zorvek Messenger" CACHE STRING "Application display name")
set(ZORVEK_ORGANIZATION_NAME "Zorvek" CACHE STRING "Organisation name (selects the settings store)")
set(ZORVEK_ORGANIZATION_DOMAIN "zorvek.example" CACHE STRING "Organisation domain")
set(ZORVEK_APP_VERSION "4.0.21" CACHE STRING "Application version")
set(ZORVEK_APP_BUILD_NUMBER 40021 CACHE STRING "Build number")
set(ZORVEK_APP_REVISION "v220328_rc1-60-g94420dec" CACHE STRING "Source revision text")
set(ZORVEK_URL_SCHEME "zorvek" CACHE STRING "The product's own URL scheme")
set(ZORVEK_DEFAULT_COUNTRY_CODE_PREFIX "+" CACHE STRING "Default country code prefix")
set(ZORVEK_APP_STORE_URL "https://zorvek.example/app-store" CACHE STRING "Mobile app page in Apple's App Store")
set(ZORVEK_GOOGLE_PLAY_URL "https://zorvek.example/google-play" CACHE STRING "Mobile app page in Google Play")
set(ZORVEK_DOWNLOAD_URL "https://zorvek.example/download" CACHE STRING "Download page")
set(ZORVEK_PRIVACY_POLICY_URL "https://zorvek.example/privacy" CACHE STRING "Privacy-policy page")
set(ZORVEK_SUPPORT_EMAIL "support@zorvek.example" CACHE STRING "Support e-mail address")
set(ZORVEK_UPDATES_URL "https://updates.zorvek.example/version.json" CACHE STRING "Update-check document")
set(ZORVEK_UPDATES_OS_KEY "win32" CACHE STRING "The update document's member for this client")

set(ZORVEK_DESKTOP_GENERATED ${CMAKE_BINARY_DIR}/generated/desktop)
configure_file(${CMAKE_SOURCE_DIR}/client-desktop/cmake/appinfoconfig.h.in ${ZORVEK_DESKTOP_GENERATED}/appinfoconfig.h @ONLY)

# The Lato faces come from the system's fonts-lato package.
set(ZORVEK_LATO_DIR "/usr/share/fonts/truetype/lato" CACHE PATH "Directory of the Lato TrueType files")
set(ZORVEK_FONT_ENTRIES "")
foreach(style Regular Italic Medium MediumItalic Bold BoldItalic)
  if(NOT EXISTS ${ZORVEK_LATO_DIR}/Lato-${style}.ttf)
    message(FATAL_ERROR "Lato-${style}.ttf not found in ${ZORVEK_LATO_DIR} (package fonts-lato)")
  endif()
  string(APPEND ZORVEK_FONT_ENTRIES "        <file alias=\"Lato-${style}.ttf\" threshold=\"100\">${ZORVEK_LATO_DIR}/Lato-${style}.ttf</file>\n")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/client-desktop/cmake/fonts.qrc.in ${ZORVEK_DESKTOP_GENERATED}/fonts.qrc @ONLY)

# The shell's base: everything directly under client-desktop/src. Each area
# below it (services, repositories, models, presenters and providers, the QML
# UI service, the composition root) is a layer of its own, declared in the
# target files that follow.
set(ZORVEK_DESKTOP_LAYERS
  client-desktop/src/services client-desktop/src/repositories client-desktop/src/models
  client-desktop/src/presenters client-desktop/src/providers client-desktop/src/ui client-desktop/src/app
  client-desktop/src/multimedia)
# Quick for the QML helper elements (the text-area limiter works on Qt Quick
# items); the messenger library for the input validators.
find_package(Qt5 5.15 REQUIRED COMPONENTS Quick)
zorvek_library(zorvek_desktop
  DIRS client-desktop/src
  EXCLUDE ${ZORVEK_DESKTOP_LAYERS}
  DEPS zorvek_runtime zorvek_messenger Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Quick)
# The fonts are megabytes: rcc's big-resources mode writes them straight into
# an object file instead of a C++ array the compiler would need long for.
# They stay uncompressed (a threshold no compression reaches), so that the
# font database reads them where they lie instead of holding copies.
qt5_add_big_resources(ZORVEK_FONT_OBJECTS ${ZORVEK_DESKTOP_GENERATED}/fonts.qrc)
target_sources(zorvek_desktop PRIVATE
  ${CMAKE_SOURCE_DIR}/qml/design.qrc
  ${ZORVEK_FONT_OBJECTS})
target_include_directories(zorvek_desktop PRIVATE ${ZORVEK_DESKTOP_GENERATED})

# The desktop tests bring their own main (the application object of the
# program); every desktop layer's test executable shares it, and the desktop
# fakes (a core with managers on a real thread, and the like) beside it.
if(ZORVEK_BUILD_TESTS)
  file(GLOB ZORVEK_TEST_SUPPORT_DESKTOP CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/support/desktop/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/desktop/*.h)
  add_library(zorvek_testsupport_desktop STATIC ${ZORVEK_TEST_SUPPORT_DESKTOP})
  target_include_directories(zorvek_testsupport_desktop PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  target_compile_options(zorvek_testsupport_desktop PRIVATE ${ZORVEK_WARNINGS})
  zorvek_test_code(zorvek_testsupport_desktop)
  target_link_libraries(zorvek_testsupport_desktop PUBLIC zorvek_testsupport_common zorvek_desktop zorvek_controllers
                        Qt5::Widgets)
endif()

set(ZORVEK_DESKTOP_TEST_LAYERS
  tests/client-desktop/services tests/client-desktop/repositories tests/client-desktop/models
  tests/client-desktop/presenters tests/client-desktop/providers tests/client-desktop/ui tests/client-desktop/app
  tests/client-desktop/gui tests/client-desktop/qml tests/client-desktop/shell tests/client-desktop/mainview
  tests/client-desktop/chatdetails tests/client-desktop/settings tests/client-desktop/viewer
  tests/client-desktop/conversation
  tests/client-desktop/multimedia tests/client-desktop/callui tests/client-desktop/editor
  tests/client-desktop/runclient)
zorvek_tests(desktop_tests
  DIRS tests/client-desktop
  EXCLUDE ${ZORVEK_DESKTOP_TEST_LAYERS}
  DEPS zorvek_testsupport_desktop zorvek_desktop Qt5::Widgets)
# CTest lists the tests in its own environment, where a machine without a
# display has no platform for the application object: listing needs none.
if(ZORVEK_BUILD_TESTS)
  add_test(NAME DesktopTestMain.ListsItsTestsWithoutADisplay
           COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                   $<TARGET_FILE:desktop_tests> --gtest_list_tests)
  # Any suite listed with a test of its own.
  set_tests_properties(DesktopTestMain.ListsItsTestsWithoutADisplay PROPERTIES
    PASS_REGULAR_EXPRESSION "[A-Za-z_][A-Za-z0-9_/]*\\.\n  [A-Za-z_][A-Za-z0-9_/]*")
endif()

# The shell's QML helper elements in real windows, on a private X display.
zorvek_tests(desktop_gui_tests
  DIRS tests/client-desktop/gui
  DEPS zorvek_testsupport_desktop zorvek_desktop Qt5::Qml Qt5::Quick
  GUI)
