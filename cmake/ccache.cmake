# ccache as the compiler launcher. Its settings travel on the command line, so
# neither a configuration file nor a writable home directory is needed: the
# cache lies in the build tree unless CCACHE_DIR names another place.
find_program(CCACHE_PROGRAM ccache)
if(NOT ZORVEK_CCACHE OR NOT CCACHE_PROGRAM)
  return()
endif()

if(DEFINED ENV{CCACHE_DIR} AND NOT "$ENV{CCACHE_DIR}" STREQUAL "")
  set(ZORVEK_CCACHE_DIR "$ENV{CCACHE_DIR}")
else()
  set(ZORVEK_CCACHE_DIR "${CMAKE_BINARY_DIR}/ccache")
endif()
# Paths below the source tree hash relative to the build directory, so a
# clone in another directory finds what an earlier one cached.
if(DEFINED ENV{CCACHE_BASEDIR} AND NOT "$ENV{CCACHE_BASEDIR}" STREQUAL "")
  set(ZORVEK_CCACHE_BASEDIR "$ENV{CCACHE_BASEDIR}")
else()
  set(ZORVEK_CCACHE_BASEDIR "${CMAKE_SOURCE_DIR}")
endif()

# Precompiled headers are cacheable only with these sloppiness settings; the
# include file times would otherwise make every header written by the build
# itself (moc output, the precompiled header) uncacheable.
set(ZORVEK_CCACHE_SETTINGS
  "CCACHE_DIR=${ZORVEK_CCACHE_DIR}"
  "CCACHE_BASEDIR=${ZORVEK_CCACHE_BASEDIR}"
  "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
  "CCACHE_NOHASHDIR=1"
  "CCACHE_TEMPDIR=${ZORVEK_CCACHE_DIR}/tmp")
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ZORVEK_CCACHE_SETTINGS} ${CCACHE_PROGRAM})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ZORVEK_CCACHE_SETTINGS} ${CCACHE_PROGRAM})
message(STATUS "ccache: ${CCACHE_PROGRAM}, cache in ${ZORVEK_CCACHE_DIR}")
# A unity batch includes its sources by absolute path, so __FILE__ (in every
# test's registration, in assertions) would name the clone's directory and
# keep a clone elsewhere from reusing the cache: it names the path below the
# source tree instead. Sources that find files beside them through __FILE__
# keep the absolute path (zorvek.cmake).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(ZORVEK_MACRO_PREFIX_MAP "${CMAKE_SOURCE_DIR}/")
  add_compile_options(-fmacro-prefix-map=${ZORVEK_MACRO_PREFIX_MAP}=)
endif()
# With -fpch-preprocess the preprocessed source names the precompiled header
# instead of failing on it, so GCC compiles that use one are cached too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fpch-preprocess)
endif()
