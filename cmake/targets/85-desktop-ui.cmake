# The QML UI service: engine set-up, type registration, navigation, image
# providers and the QML resource tree.
find_package(Qt5 5.15 REQUIRED COMPONENTS Qml Quick QuickControls2 Svg)
zorvek_library(zorvek_desktop_ui
  DIRS client-desktop/src/ui
  DEPS zorvek_desktop_uimodels zorvek_desktop_qml zorvek_desktop_multimedia Qt5::Qml Qt5::Quick Qt5::QuickControls2 Qt5::Svg)
# The QML string converter of Int64 has no public interface.
target_link_libraries(zorvek_desktop_ui PRIVATE Qt5::QmlPrivate)

# The design's rounded bold face: Dosis Bold of the system's fonts-dosis
# package, beside the Lato faces in the same resource directory.
set(ZORVEK_ROUNDED_FONT "/usr/share/fonts/opentype/dosis/Dosis-Bold.otf" CACHE FILEPATH
  "The rounded bold OpenType face (package fonts-dosis)")
if(NOT EXISTS ${ZORVEK_ROUNDED_FONT})
  message(FATAL_ERROR "${ZORVEK_ROUNDED_FONT} not found (package fonts-dosis)")
endif()
get_filename_component(ZORVEK_ROUNDED_FONT_NAME ${ZORVEK_ROUNDED_FONT} NAME)
file(CONFIGURE OUTPUT ${ZORVEK_DESKTOP_GENERATED}/roundedfont.qrc CONTENT
  "<RCC>\n    <qresource prefix=\"/qml/imports/com/desktop/target/fonts\">\n        <file alias=\"${ZORVEK_ROUNDED_FONT_NAME}\" threshold=\"100\">${ZORVEK_ROUNDED_FONT}</file>\n    </qresource>\n</RCC>\n")
qt5_add_big_resources(ZORVEK_ROUNDED_FONT_OBJECTS ${ZORVEK_DESKTOP_GENERATED}/roundedfont.qrc)
target_sources(zorvek_desktop_ui PRIVATE ${ZORVEK_ROUNDED_FONT_OBJECTS})

# The program's resource tree (the main window and the top-level views) and
# the shell's catalogue "client-desktop"; cmake/shellresources.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/shellresources.cmake)

zorvek_tests(desktop_ui_tests
  DIRS tests/client-desktop/ui
  DEPS zorvek_testsupport_desktop zorvek_desktop_ui zorvek_desktop_qml
  GUI)

# The tests' own QML and translation catalogues: the program's resource tree
# is not part of this layer's tests.
if(TARGET desktop_ui_tests)
  find_program(ZORVEK_LRELEASE NAMES lrelease lrelease-qt5 REQUIRED)
  set(uitest_dir ${CMAKE_SOURCE_DIR}/tests/client-desktop/ui)
  set(uitest_i18n ${CMAKE_BINARY_DIR}/generated/uitest/i18n)
  file(GLOB uitest_ts CONFIGURE_DEPENDS ${uitest_dir}/i18n/*.ts)
  set(uitest_qm_entries "")
  set(uitest_qm_files)
  foreach(ts ${uitest_ts})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${uitest_i18n}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${ZORVEK_LRELEASE} -silent ${ts} -qm ${qm}
      DEPENDS ${ts} VERBATIM)
    list(APPEND uitest_qm_files ${qm})
    string(APPEND uitest_qm_entries "        <file alias=\"${name}.qm\">${qm}</file>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${uitest_i18n}/uitest_i18n.qrc CONTENT
    "<RCC>\n    <qresource prefix=\"/uitest/i18n\">\n${uitest_qm_entries}    </qresource>\n</RCC>\n")
  set_source_files_properties(${uitest_i18n}/uitest_i18n.qrc PROPERTIES SKIP_AUTORCC ON)
  qt5_add_resources(uitest_i18n_sources ${uitest_i18n}/uitest_i18n.qrc)
  add_custom_target(desktop_ui_test_catalogues DEPENDS ${uitest_qm_files})
  add_dependencies(desktop_ui_tests desktop_ui_test_catalogues)
  target_sources(desktop_ui_tests PRIVATE ${uitest_dir}/uitest.qrc ${uitest_i18n_sources})
  # The expose tests queue window-system events as a platform does.
  target_link_libraries(desktop_ui_tests PRIVATE Qt5::GuiPrivate)
  # The main window's reference pictures.
  target_compile_definitions(desktop_ui_tests PRIVATE ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/shell")
endif()
