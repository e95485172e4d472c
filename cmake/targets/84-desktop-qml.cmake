# The QML modules of the program (controls style, common components, theme
# layer) with their images and catalogues, compiled into one resource bundle.
find_package(Qt5 5.15 REQUIRED COMPONENTS Qml Quick QuickControls2 Svg)
# lupdate and lrelease of Qt 5 (package qttools5-dev-tools).
find_program(ZORVEK_LRELEASE NAMES lrelease PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)
find_program(ZORVEK_LUPDATE NAMES lupdate PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)

# The shell base holds the small painted items of the QML (ring, audio wave,
# cursor shape): they need Qt Quick.
target_link_libraries(zorvek_desktop PUBLIC Qt5::Quick)

set(ZORVEK_QML_DIR ${CMAKE_SOURCE_DIR}/qml/imports)
set(ZORVEK_QML_GENERATED ${CMAKE_BINARY_DIR}/generated/qml)
set(ZORVEK_BREEZE_DIR "/usr/share/icons/breeze" CACHE PATH "The breeze icon theme (package breeze-icon-theme)")
set(ZORVEK_BREEZE_LICENSE "/usr/share/doc/breeze-icon-theme/copyright" CACHE FILEPATH "Licence of the breeze icons")

# QML sources, module files, our own images and sounds, as they are in the tree.
file(GLOB_RECURSE ZORVEK_QML_SOURCES CONFIGURE_DEPENDS RELATIVE ${ZORVEK_QML_DIR}
  ${ZORVEK_QML_DIR}/com/*.qml ${ZORVEK_QML_DIR}/com/*.js ${ZORVEK_QML_DIR}/com/*qmldir
  ${ZORVEK_QML_DIR}/com/*.svg ${ZORVEK_QML_DIR}/com/*keys.json ${ZORVEK_QML_DIR}/com/*.wav)

# Icons copied from the icon theme: one map per module images directory.
set(ZORVEK_QML_ICONS)
set(ZORVEK_QML_ICON_ENTRIES "")
foreach(module controls target)
  set(map ${ZORVEK_QML_DIR}/com/desktop/${module}/images/icons.map)
  set(out ${ZORVEK_QML_GENERATED}/icons/${module})
  file(STRINGS ${map} lines REGEX "^[^#]")
  set(outputs ${out}/LICENSE.breeze)
  string(APPEND ZORVEK_QML_ICON_ENTRIES
    "    <file alias=\"imports/com/desktop/${module}/images/LICENSE.breeze\">${out}/LICENSE.breeze</file>\n")
  foreach(line ${lines})
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND outputs ${out}/${name})
    string(APPEND ZORVEK_QML_ICON_ENTRIES
      "    <file alias=\"imports/com/desktop/${module}/images/${name}\">${out}/${name}</file>\n")
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DTHEME_DIR=${ZORVEK_BREEZE_DIR} -DOUT_DIR=${out}
            -DLICENSE=${ZORVEK_BREEZE_LICENSE} -P ${CMAKE_SOURCE_DIR}/cmake/qmlicons.cmake
    DEPENDS ${map} ${CMAKE_SOURCE_DIR}/cmake/qmlicons.cmake
    COMMENT "Copying the ${module} icons from the icon theme")
  list(APPEND ZORVEK_QML_ICONS ${outputs})
endforeach()

# Catalogues: "_base" holds the controls' and common components' strings,
# "zorvek" the product texts; lrelease compiles the committed sources.
set(ZORVEK_QML_CATALOGUES)
set(ZORVEK_QML_CATALOGUE_ENTRIES "")
foreach(catalogue _base zorvek)
  foreach(locale en_US ru_RU)
    set(ts ${ZORVEK_QML_DIR}/i18n/${catalogue}_${locale}.ts)
    set(qm ${ZORVEK_QML_GENERATED}/i18n/${catalogue}_${locale}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORVEK_QML_GENERATED}/i18n
      COMMAND ${ZORVEK_LRELEASE} -silent ${ts} -qm ${qm}
      DEPENDS ${ts})
    list(APPEND ZORVEK_QML_CATALOGUES ${qm})
    string(APPEND ZORVEK_QML_CATALOGUE_ENTRIES "    <file alias=\"${catalogue}_${locale}.qm\">${qm}</file>\n")
  endforeach()
endforeach()

set(ZORVEK_QML_SOURCE_ENTRIES "")
set(ZORVEK_QML_SOURCE_FILES)
foreach(src ${ZORVEK_QML_SOURCES})
  string(APPEND ZORVEK_QML_SOURCE_ENTRIES "    <file alias=\"imports/${src}\">${ZORVEK_QML_DIR}/${src}</file>\n")
  list(APPEND ZORVEK_QML_SOURCE_FILES ${ZORVEK_QML_DIR}/${src})
endforeach()
file(CONFIGURE OUTPUT ${ZORVEK_QML_GENERATED}/qmlimports.qrc CONTENT
"<RCC>
  <qresource prefix=\"/qml\">
${ZORVEK_QML_SOURCE_ENTRIES}${ZORVEK_QML_ICON_ENTRIES}  </qresource>
  <qresource prefix=\"/i18n\">
${ZORVEK_QML_CATALOGUE_ENTRIES}  </qresource>
</RCC>
")
add_custom_command(OUTPUT ${ZORVEK_QML_GENERATED}/qrc_qmlimports.cpp
  COMMAND Qt5::rcc -name qmlimports -o ${ZORVEK_QML_GENERATED}/qrc_qmlimports.cpp ${ZORVEK_QML_GENERATED}/qmlimports.qrc
  DEPENDS ${ZORVEK_QML_GENERATED}/qmlimports.qrc ${ZORVEK_QML_SOURCE_FILES} ${ZORVEK_QML_ICONS} ${ZORVEK_QML_CATALOGUES})

# Also used by the shell's bundle (cmake/shellresources.cmake).
include(${CMAKE_SOURCE_DIR}/cmake/qmlunits.cmake)
zorvek_qml_units(zorvek_desktop_qmlunits qmlimports ${ZORVEK_QML_GENERATED}/qmlimports.qrc
  ${ZORVEK_QML_GENERATED}/qrc_qmlimports.cpp /qml/imports ${ZORVEK_QML_DIR} ${ZORVEK_QML_SOURCES})

add_library(zorvek_desktop_qml STATIC ${ZORVEK_QML_DIR}/qmlresources.cpp)
set_target_properties(zorvek_desktop_qml PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_include_directories(zorvek_desktop_qml PUBLIC ${ZORVEK_QML_DIR})
target_compile_options(zorvek_desktop_qml PRIVATE ${ZORVEK_WARNINGS})
target_link_libraries(zorvek_desktop_qml PUBLIC zorvek_desktop_qmlunits zorvek_desktop Qt5::Qml Qt5::Quick Qt5::QuickControls2 Qt5::Svg)

zorvek_tests(desktop_qml_tests
  DIRS tests/client-desktop/qml
  EXCLUDE tests/client-desktop/qml/quick
  DEPS zorvek_testsupport_desktop zorvek_desktop_qml zorvek_desktop_ui
  GUI)
if(TARGET desktop_qml_tests)
  target_compile_definitions(desktop_qml_tests PRIVATE
    ZORVEK_LUPDATE="${ZORVEK_LUPDATE}"
    ZORVEK_LRELEASE="${ZORVEK_LRELEASE}"
    ZORVEK_APP_CATALOGUE_DIR="${CMAKE_SOURCE_DIR}/qml/i18n"
    ZORVEK_QML_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/client-desktop/qml"
    ZORVEK_QML_IMPORTS_DIR="${ZORVEK_QML_DIR}"
    ZORVEK_QML_REFERENCE_DIR="${CMAKE_SOURCE_DIR}/tests/data/qml")
  # The accessibility test reads the Accessible attached properties.
  target_link_libraries(desktop_qml_tests PRIVATE Qt5::QuickPrivate)
  target_sources(desktop_qml_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/data/accessmanager.qrc)
  # The indicators' scenes again with a second screen to move a window to.
  add_test(NAME desktop_qml_tests_twoscreens
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:desktop_qml_tests> --gtest_filter=IndicatorSceneTest.*)
  set_tests_properties(desktop_qml_tests_twoscreens PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ZORVEK_XVFB_SCREENS=2" TIMEOUT 300)
endif()

# The components' behaviour: Qt Quick Test cases, one executable run on a
# private X display.
if(ZORVEK_BUILD_TESTS)
  find_package(Qt5 5.15 REQUIRED COMPONENTS QuickTest)
  add_executable(desktop_qml_quicktests ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/quick/quicktestmain.cpp)
  target_compile_options(desktop_qml_quicktests PRIVATE ${ZORVEK_WARNINGS})
  zorvek_test_code(desktop_qml_quicktests)
  target_include_directories(desktop_qml_quicktests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(desktop_qml_quicktests PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/quick")
  target_link_libraries(desktop_qml_quicktests PRIVATE zorvek_desktop_qml zorvek_desktop_ui Qt5::QuickTest)
  add_test(NAME desktop_qml_quicktests
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:desktop_qml_quicktests>)
  # A binding loop is a defect of the component even where its test passes.
  set_tests_properties(desktop_qml_quicktests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 300
    FAIL_REGULAR_EXPRESSION "Binding loop detected")
  # The same at 200 %, on a screen large enough for it.
  add_test(NAME desktop_qml_quicktests_scale2
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh -s 2560x1600x24 $<TARGET_FILE:desktop_qml_quicktests>)
  set_tests_properties(desktop_qml_quicktests_scale2 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=2" TIMEOUT 300 FAIL_REGULAR_EXPRESSION "Binding loop detected")
endif()
