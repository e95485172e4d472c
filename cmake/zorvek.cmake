# Project-wide helpers: every library is a directory set whose sources are
# globbed, so adding a file never needs a CMake edit.

set(ZORVEK_WARNINGS -Wall -Wextra)
if(ZORVEK_WERROR)
  list(APPEND ZORVEK_WARNINGS -Werror)
endif()

if(ZORVEK_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
  # The test mains, and the programs the tests start, hand the checker the
  # committed suppressions.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/testmain.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/desktop/desktoptestmain.cpp ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp
    ${CMAKE_SOURCE_DIR}/tests/programs/desktopapp/instanceprogram.cpp
    ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/quick/quicktestmain.cpp PROPERTIES
    COMPILE_DEFINITIONS ZORVEK_TSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/tsan-suppressions.txt")
endif()
if(ZORVEK_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  # The test mains, and the programs the program tests run, hand the leak
  # checker the committed suppressions.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/testmain.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/desktop/desktoptestmain.cpp
    ${CMAKE_SOURCE_DIR}/tests/programs/desktopapp/instanceprogram.cpp
    ${CMAKE_SOURCE_DIR}/tests/client-desktop/qml/quick/quicktestmain.cpp
    ${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp PROPERTIES
    COMPILE_DEFINITIONS ZORVEK_LSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/lsan-suppressions.txt")
  set_source_files_properties(${CMAKE_SOURCE_DIR}/client-desktop/main/main.cpp PROPERTIES
    INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/tests)
endif()

set(ZORVEK_QT_PCH
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
  <QtCore/QVector> <QtCore/QHash> <QtCore/QMap> <QtCore/QVariant>
  <QtCore/QThread> <QtCore/QMutex> <QtCore/QDateTime> <QtCore/QDebug>
  <QtCore/QLoggingCategory> <memory> <functional> <vector> <string>)

# The CI build compiles the tests' own code (the tests, their peers, support
# and programs) unoptimised: most of its build time went into optimising test
# objects that run briefly. The client's libraries, which the tests exercise
# and the benchmarks measure, stay optimised. GCC's warnings that need the
# optimiser (such as -Wmaybe-uninitialized) then check the libraries only.
function(zorvek_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:CI>:-O0>)
endfunction()

# One precompiled header for all libraries and one for all test executables,
# each built once by a target of its own kind: a library's objects are
# position independent for a library, an executable's for an executable, and a
# header precompiled for the one is refused by the other.
function(zorvek_pch_target name kind)
  set(src ${CMAKE_BINARY_DIR}/generated/pch/${name}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${src} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${src})
  else()
    file(CONFIGURE OUTPUT ${src} CONTENT "// Carries the precompiled header only.\n")
    add_library(${name} STATIC ${src})
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_compile_options(${name} PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${ZORVEK_QT_PCH})
endfunction()

# Unity build of a target: sources in batches of ZORVEK_UNITY_BATCH_SIZE, so
# file-local names must stay unique within a target.
function(zorvek_unity target)
  if(ZORVEK_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORVEK_UNITY_BATCH_SIZE})
    # The batch includes each source, so GCC takes a test fixture in an
    # anonymous namespace for one in a header and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# A test or benchmark executable's moc batch is nearly always empty (its
# QObjects are the libraries'), and loading the precompiled header for it
# alone costs about a second.
function(zorvek_moc_without_pch target)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The benchmarks' own: each is one source, so without it every one of them
# parses Qt Core and the benchmark library anew.
function(zorvek_bench_pch)
  if(NOT TARGET zorvek_bench_pch)
    set(ZORVEK_QT_PCH ${ZORVEK_QT_PCH} <benchmark/benchmark.h>)
    zorvek_pch_target(zorvek_bench_pch EXECUTABLE Qt5::Core benchmark::benchmark)
  endif()
endfunction()

# Reference data shared by the whole project lies beside the repository (one
# level further up for a worktree under wt/); a copy kept in tests/data serves a
# checkout that has none beside it.
find_path(ZORVEK_SHARED_DIR testdata/cityhash-1.1.tsv
  PATHS ${CMAKE_SOURCE_DIR}/../shared ${CMAKE_SOURCE_DIR}/../../shared ${CMAKE_SOURCE_DIR}/tests/data
  NO_DEFAULT_PATH)

# zorvek_glob(OUT DIRS dir... EXCLUDE dir... PATTERNS glob...): sources under
# DIRS, without those under EXCLUDE (a layer nested in another's directory).
function(zorvek_glob out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;PATTERNS" ${ARGN})
  set(srcs)
  foreach(dir ${ARG_DIRS})
    set(globs)
    foreach(pattern ${ARG_PATTERNS})
      list(APPEND globs ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${globs})
    list(APPEND srcs ${found})
  endforeach()
  foreach(dir ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# zorvek_library(NAME DIRS dir... [EXCLUDE dir...] DEPS target... [PCH header...])
function(zorvek_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS;PCH" ${ARGN})
  zorvek_glob(srcs DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} PATTERNS *.cpp *.c *.h *.qrc)
  if(NOT srcs)
    # Nothing built yet: dependents still resolve.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/client-core ${CMAKE_SOURCE_DIR}/client-desktop/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/client-core ${CMAKE_SOURCE_DIR}/client-desktop/src)
  target_compile_options(${name} PRIVATE ${ZORVEK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ZORVEK_QT_PCH} ${ARG_PCH})
  else()
    zorvek_library_pch()
    target_precompile_headers(${name} REUSE_FROM zorvek_library_pch)
  endif()
  zorvek_unity(${name})
endfunction()

function(zorvek_library_pch)
  if(NOT TARGET zorvek_library_pch)
    zorvek_pch_target(zorvek_library_pch STATIC Qt5::Core)
  endif()
endfunction()

function(zorvek_tests_pch)
  if(NOT TARGET zorvek_tests_pch)
    set(ZORVEK_QT_PCH ${ZORVEK_QT_PCH} <gtest/gtest.h> <gmock/gmock.h>)
    zorvek_pch_target(zorvek_tests_pch EXECUTABLE Qt5::Core GTest::gmock)
    zorvek_test_code(zorvek_tests_pch)
  endif()
endfunction()

# The libraries' header for the test support and peers, compiled as they are:
# GCC refuses a precompiled header made at another optimisation level.
function(zorvek_testlib_pch)
  if(NOT TARGET zorvek_testlib_pch)
    zorvek_pch_target(zorvek_testlib_pch STATIC Qt5::Core)
    zorvek_test_code(zorvek_testlib_pch)
  endif()
endfunction()

# zorvek_tests(NAME DIRS dir... [EXCLUDE dir...] DEPS target... [FIRST filter...] [GUI]):
# one GoogleTest executable for one library, its tests discovered into CTest.
# GUI: the executable renders (QML scenes grabbed, real windows): it is listed
# and run on a private X display (scripts/with-xvfb.sh), each test on its own.
# Tests matching a FIRST filter (a GoogleTest pattern such as "Suite.*") are
# long ones: CTest starts them before the rest, so they overlap short tests.
# COST n: every other test of the executable is that long one too, started
# after the FIRST ones and before the unranked rest. A fresh clone has no
# timings of an earlier run, so this order is the only one CTest knows there:
# long tests started last would leave one core busy alone at the end.
function(zorvek_tests name)
  cmake_parse_arguments(ARG "GUI" "COST" "DIRS;EXCLUDE;DEPS;FIRST" ${ARGN})
  zorvek_glob(srcs DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} PATTERNS *.cpp *.h)
  if(NOT srcs OR NOT ZORVEK_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  # ZORVEK_SHARED_DIR, an absolute path, goes only to the sources that name
  # it: in every compile it would keep a clone elsewhere from reusing the
  # compiler cache. Such a source compiles on its own, outside the batches.
  # So do the sources that find files beside them through __FILE__: it stays
  # absolute for them, whether the compiler is given the absolute path or,
  # through ccache, the path relative to the build directory (the later
  # prefix map wins). ccache leaves prefix maps out of its hash, so the tree's
  # path goes in as a definition: a clone elsewhere never gets an object that
  # names another clone's files.
  file(RELATIVE_PATH source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/)
  foreach(src ${srcs})
    file(STRINGS ${src} uses_shared_dir REGEX "ZORVEK_SHARED_DIR" LIMIT_COUNT 1)
    if(uses_shared_dir)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS ZORVEK_SHARED_DIR="${ZORVEK_SHARED_DIR}")
      set_property(SOURCE ${src} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(ZORVEK_MACRO_PREFIX_MAP)
      file(STRINGS ${src} uses_file_macro REGEX "__FILE__" LIMIT_COUNT 1)
      if(uses_file_macro)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS
          -fmacro-prefix-map=${ZORVEK_MACRO_PREFIX_MAP}=${ZORVEK_MACRO_PREFIX_MAP})
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS ZORVEK_SOURCE_TREE="${CMAKE_SOURCE_DIR}")
        if(source_from_build)
          set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS
            -fmacro-prefix-map=${source_from_build}=${ZORVEK_MACRO_PREFIX_MAP})
        endif()
        set_property(SOURCE ${src} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  target_compile_options(${name} PRIVATE ${ZORVEK_WARNINGS})
  zorvek_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock Qt5::Test)
  zorvek_tests_pch()
  target_precompile_headers(${name} REUSE_FROM zorvek_tests_pch)
  zorvek_moc_without_pch(${name})
  zorvek_unity(${name})
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(ARG_GUI)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh)
    set(properties ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 300)
  endif()
  set(rest_properties ${properties})
  if(ARG_COST)
    list(APPEND rest_properties COST ${ARG_COST})
  endif()
  if(ARG_FIRST)
    string(REPLACE ";" ":" first "${ARG_FIRST}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${first}"
      PROPERTIES ${properties} COST 1000)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${first}"
      PROPERTIES ${rest_properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${rest_properties})
  endif()
endfunction()
