# Account, contact, device, service-information, chats and messages models, between the server
# APIs and the UI-facing controllers, with the account tasks the accounts model
# runs over the front connection (accounttasks).
zorvek_library(zorvek_models
  DIRS client-core/core/models
  DEPS zorvek_runtime zorvek_storage zorvek_network zorvek_messageapi zorvek_calls OpenSSL::Crypto PkgConfig::ZORVEK_ARGON2)

zorvek_tests(models_tests
  DIRS tests/client-core/core/models
  DEPS zorvek_testsupport zorvek_models zorvek_testpeers)
