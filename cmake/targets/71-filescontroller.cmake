# The files controller: the desktop's file manager over the container's file
# system. A library of its own until it joins the other UI-facing controllers.
zorvek_library(zorvek_filescontroller
  DIRS client-core/core/controllers/files
  DEPS zorvek_runtime zorvek_storage zorvek_messagerecords)

zorvek_tests(filescontroller_tests
  DIRS tests/client-core/core/controllers/files
  DEPS zorvek_testsupport zorvek_filescontroller)
