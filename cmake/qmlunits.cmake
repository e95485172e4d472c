# QML and script files of a resource bundle compiled at build time
# (qmlcachegen, package qtdeclarative5-dev-tools), so that the engine takes
# their units from the program instead of parsing the sources at every start
# and keeping its own copies on disk. The sources stay in the bundle: files
# loaded from elsewhere, and anything reading the bundle's listing, still find
# them.
#
# zorvek_qml_units(<library> <bundle> <qrc> <rcc-output> <prefix> <dir> <files...>)
# makes the static library <library> holding the bundle (<rcc-output>, <qrc>
# compiled by rcc as -name <bundle>) and the units of the .qml and .js among
# <files> (relative to <dir>, listed in <qrc> as <prefix>/<file>).
# Q_INIT_RESOURCE of <bundle>_units registers the units and the bundle.
if(NOT ZORVEK_QMLCACHEGEN)
  # The one beside rcc belongs to the Qt the program links against: units of
  # another Qt version would be dropped silently at run time.
  get_target_property(zorvek_rcc Qt5::rcc IMPORTED_LOCATION)
  get_filename_component(zorvek_qt_bin ${zorvek_rcc} DIRECTORY)
  find_program(ZORVEK_QMLCACHEGEN NAMES qmlcachegen PATHS ${zorvek_qt_bin} NO_DEFAULT_PATH)
  if(NOT ZORVEK_QMLCACHEGEN)
    message(FATAL_ERROR "qmlcachegen not found in ${zorvek_qt_bin}: install qtdeclarative5-dev-tools")
  endif()
endif()

function(zorvek_qml_units library bundle qrc rcc_output prefix source_dir)
  set(dir ${CMAKE_BINARY_DIR}/generated/qmlunits/${bundle})
  # The loader names its start function after this file's name and registers
  # the bundle named after the real one.
  set(units_qrc ${dir}/${bundle}_units.qrc)
  configure_file(${qrc} ${units_qrc} COPYONLY)
  set(units)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.(qml|js)$")
  foreach(file ${sources})
    set(src ${source_dir}/${file})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER "${rel}" name)
    set(out ${dir}/${name}.cpp)
    # By its resource path, not the bundle's listing: a change to the bundle
    # recompiles only the loader.
    add_custom_command(OUTPUT ${out}
      COMMAND ${ZORVEK_QMLCACHEGEN} --resource-path=${prefix}/${file} ${src} -o ${out}
      DEPENDS ${src} ${ZORVEK_QMLCACHEGEN}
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
  set_target_properties(${library} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  if(ZORVEK_UNITY)
    set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 64)
  endif()
  set_source_files_properties(${loader} ${rcc_output} PROPERTIES SKIP_AUTOGEN ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_link_libraries(${library} PUBLIC Qt5::Qml)
endfunction()
