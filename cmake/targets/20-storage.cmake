# Crypto container, the encrypting SQLite layer, the SQL drivers and storages.
zorvek_library(zorvek_storage
  DIRS client-core/core/cryptocontainer client-core/core/storages
  DEPS zorvek_runtime zorvek_messenger)

zorvek_tests(storage_tests
  DIRS tests/client-core/core/cryptocontainer tests/client-core/core/storages
  DEPS zorvek_testsupport zorvek_storage)
