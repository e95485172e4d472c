# The resource tree of the program beside its QML modules: application.qml,
# the top-level views under qml/ and the catalogue "client-desktop" (en_US and
# ru_RU under :/i18n), compiled into the UI layer as the bundle "shellqml".
set(ZORVEK_SHELL_QML_DIR ${CMAKE_SOURCE_DIR}/qml)
set(ZORVEK_SHELL_GENERATED ${CMAKE_BINARY_DIR}/generated/shellqml)
file(GLOB_RECURSE ZORVEK_SHELL_QML CONFIGURE_DEPENDS RELATIVE ${ZORVEK_SHELL_QML_DIR}
  ${ZORVEK_SHELL_QML_DIR}/*.qml ${ZORVEK_SHELL_QML_DIR}/*.js ${ZORVEK_SHELL_QML_DIR}/*qmldir)
list(FILTER ZORVEK_SHELL_QML EXCLUDE REGEX "^imports/")
# Files that a bundle of their own (qml/*.qrc) already brings.
file(GLOB ZORVEK_SHELL_OTHER_QRC CONFIGURE_DEPENDS ${ZORVEK_SHELL_QML_DIR}/*.qrc)
foreach(qrc ${ZORVEK_SHELL_OTHER_QRC})
  file(STRINGS ${qrc} listed REGEX "<file[^>]*>[^<]+</file>")
  foreach(line ${listed})
    string(REGEX REPLACE ".*<file[^>]*>([^<]+)</file>.*" "\\1" listed_file "${line}")
    list(REMOVE_ITEM ZORVEK_SHELL_QML ${listed_file})
  endforeach()
endforeach()

set(entries "")
set(depends)
foreach(src ${ZORVEK_SHELL_QML})
  string(APPEND entries "    <file alias=\"${src}\">${ZORVEK_SHELL_QML_DIR}/${src}</file>\n")
  list(APPEND depends ${ZORVEK_SHELL_QML_DIR}/${src})
endforeach()
set(catalogue_entries "")
foreach(locale en_US ru_RU)
  set(ts ${ZORVEK_SHELL_QML_DIR}/i18n/client-desktop_${locale}.ts)
  set(qm ${ZORVEK_SHELL_GENERATED}/i18n/client-desktop_${locale}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORVEK_SHELL_GENERATED}/i18n
    COMMAND ${ZORVEK_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts})
  list(APPEND depends ${qm})
  string(APPEND catalogue_entries "    <file alias=\"client-desktop_${locale}.qm\">${qm}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${ZORVEK_SHELL_GENERATED}/shellqml.qrc CONTENT
"<RCC>
  <qresource prefix=\"/qml\">
${entries}  </qresource>
  <qresource prefix=\"/i18n\">
${catalogue_entries}  </qresource>
</RCC>
")
add_custom_command(OUTPUT ${ZORVEK_SHELL_GENERATED}/qrc_shellqml.cpp
  COMMAND Qt5::rcc -name shellqml -o ${ZORVEK_SHELL_GENERATED}/qrc_shellqml.cpp ${ZORVEK_SHELL_GENERATED}/shellqml.qrc
  DEPENDS ${ZORVEK_SHELL_GENERATED}/shellqml.qrc ${depends})

# The bundle with its files' units compiled at build time (cmake/qmlunits.cmake).
zorvek_qml_units(zorvek_shell_qmlunits shellqml ${ZORVEK_SHELL_GENERATED}/shellqml.qrc
  ${ZORVEK_SHELL_GENERATED}/qrc_shellqml.cpp /qml ${ZORVEK_SHELL_QML_DIR} ${ZORVEK_SHELL_QML})
target_link_libraries(zorvek_desktop_ui PUBLIC zorvek_shell_qmlunits)
