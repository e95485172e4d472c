# Core runtime: threads, components, cross-thread calls, logging, the platform
# contract, shared constants, the record-list view models, CityHash and the
# certificate and key-wrapping utilities.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZORVEK_ABSL_CITY REQUIRED IMPORTED_TARGET absl_city)
find_library(ZORVEK_FARMHASH_LIBRARY NAMES farmhash REQUIRED)

zorvek_library(zorvek_runtime
  DIRS client-core/core/components client-core/core/utils client-core/core/datamodels
  DEPS Qt5::Core Threads::Threads OpenSSL::Crypto PkgConfig::ZORVEK_ABSL_CITY ${ZORVEK_FARMHASH_LIBRARY})

zorvek_tests(runtime_tests
  DIRS tests/client-core/core/components tests/client-core/core/utils tests/client-core/core/datamodels
  DEPS zorvek_testsupport zorvek_runtime)
