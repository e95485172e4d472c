# Core runtime: threads, components, cross-thread calls, logging, the platform
# contract, shared constants and the record-list view models.
zorvek_library(zorvek_runtime
  DIRS client-core/core/components client-core/core/utils client-core/core/datamodels
  DEPS Qt5::Core Threads::Threads)

zorvek_tests(runtime_tests
  DIRS tests/client-core/core/components tests/client-core/core/utils tests/client-core/core/datamodels
  DEPS zorvek_testsupport zorvek_runtime)
