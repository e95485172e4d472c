# Crypto container, the encrypting SQLite layer, the SQL drivers and storages.
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZORVEK_ARGON2 REQUIRED IMPORTED_TARGET libargon2)

zorvek_library(zorvek_storage
  DIRS client-core/core/cryptocontainer client-core/core/storages
  DEPS zorvek_runtime zorvek_messenger zorvek_messagerecords Qt5::Sql SQLite::SQLite3
       OpenSSL::Crypto PkgConfig::ZORVEK_ARGON2)

# The SQL drivers build on Qt's private SQL classes.
get_target_property(zorvek_storage_type zorvek_storage TYPE)
if(NOT zorvek_storage_type STREQUAL "INTERFACE_LIBRARY")
  target_include_directories(zorvek_storage SYSTEM PUBLIC ${Qt5Core_PRIVATE_INCLUDE_DIRS} ${Qt5Sql_PRIVATE_INCLUDE_DIRS})
endif()

# With the toolkit's GUI library, as in the client: its kinds are then readable
# from a stored value.
zorvek_tests(storage_tests
  DIRS tests/client-core/core/cryptocontainer tests/client-core/core/storages
  DEPS zorvek_testsupport zorvek_storage Qt5::Gui
  FIRST "SfsCrashTest.*" "ContainerCrashTest.*")
