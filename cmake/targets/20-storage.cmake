# Crypto container, the encrypting SQLite layer, the SQL drivers and storages.
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZORVEK_ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(ZORVEK_ABSL_CITY REQUIRED IMPORTED_TARGET absl_city)
find_library(ZORVEK_FARMHASH_LIBRARY NAMES farmhash REQUIRED)

zorvek_library(zorvek_storage
  DIRS client-core/core/cryptocontainer client-core/core/storages
  DEPS zorvek_runtime zorvek_messenger Qt5::Sql SQLite::SQLite3 OpenSSL::Crypto
       PkgConfig::ZORVEK_ARGON2 PkgConfig::ZORVEK_ABSL_CITY ${ZORVEK_FARMHASH_LIBRARY})

# The SQL drivers build on Qt's private SQL classes.
get_target_property(zorvek_storage_type zorvek_storage TYPE)
if(NOT zorvek_storage_type STREQUAL "INTERFACE_LIBRARY")
  target_include_directories(zorvek_storage SYSTEM PUBLIC ${Qt5Core_PRIVATE_INCLUDE_DIRS} ${Qt5Sql_PRIVATE_INCLUDE_DIRS})
endif()

zorvek_tests(storage_tests
  DIRS tests/client-core/core/cryptocontainer tests/client-core/core/storages
  DEPS zorvek_testsupport zorvek_storage)
if(TARGET storage_tests)
  # Reference data shared by the whole project lies beside the repository
  # (one level further up for a worktree under wt/); a copy kept in tests/data
  # serves a checkout that has none beside it.
  find_path(ZORVEK_SHARED_DIR testdata/cityhash-1.1.tsv
    PATHS ${CMAKE_SOURCE_DIR}/../shared ${CMAKE_SOURCE_DIR}/../../shared ${CMAKE_SOURCE_DIR}/tests/data
    NO_DEFAULT_PATH)
  target_compile_definitions(storage_tests PRIVATE ZORVEK_SHARED_DIR="${ZORVEK_SHARED_DIR}")
endif()
