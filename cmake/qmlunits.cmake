# QML and script files of a resource bundle compiled at build time
# (qmlcachegen, package qtdeclarative5-dev-tools), so that the engine takes
# their units from the program instead of parsing the sources at every start
# and keeping its own copies on disk. The sources stay in the bundle: files
# loaded from elsewhere, and anything reading the bundle's listing, still find
# them.
#
# zorvek_qml_units(<library> <bundle> <qrc> <rcc-output> <files...>) makes
# the static library <library> holding the bundle (<rcc-output>, <qrc>
# compiled by rcc as -name <bundle>) and the units of <files> (absolute paths,
# each listed in <qrc>). Q_INIT_RESOURCE of <bundle>_units registers the units
# and the bundle.
find_program(ZORVEK_QMLCACHEGEN NAMES qmlcachegen PATHS /usr/lib/qt5/bin NO_DEFAULT_PATH REQUIRED)

function(zorvek_qml_units library bundle qrc rcc_output)
  set(dir ${CMAKE_BINARY_DIR}/generated/qmlunits/${bundle})
  # The loader names its start function after this file's name and registers
  # the bundle named after the real one.
  set(units_qrc ${dir}/${bundle}_units.qrc)
  configure_file(${qrc} ${units_qrc} COPYONLY)
  set(units)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER "${rel}" name)
    set(out ${dir}/${name}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${ZORVEK_QMLCACHEGEN} --resource=${qrc} ${src} -o ${out}
      DEPENDS ${src} ${qrc} ${ZORVEK_QMLCACHEGEN}
      COMMENT "Compiling ${rel}"
      VERBATIM)
    list(APPEND units ${out})
  endforeach()
  set(loader ${dir}/qmlcache_loader.cpp)
  add_custom_command(OUTPUT ${loader}
    COMMAND ${ZORVEK_QMLCACHEGEN} --resource-file-mapping=${units_qrc}=${qrc} ${units_qrc} -o ${loader}
    DEPENDS ${units_qrc} ${ZORVEK_QMLCACHEGEN}
    VERBATIM)
  add_library(${library} STATIC ${rcc_output} ${loader} ${units})
  # The units are data in namespaces of their own: few large batches compile
  # fastest. The loader's and the bundle's file-local names are not unique.
  set_target_properties(${library} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 64)
  set_source_files_properties(${loader} ${rcc_output} PROPERTIES SKIP_AUTOGEN ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${library} PUBLIC Qt5::Qml)
endfunction()
