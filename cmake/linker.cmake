# gold links the test and benchmark executables about four times faster than
# the default BFD linker; it ships with binutils, so no package is added.
option(ZORVEK_GOLD "Link with gold when the compiler accepts it" ON)
if(NOT ZORVEK_GOLD OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" ZORVEK_HAVE_GOLD)
if(ZORVEK_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()
