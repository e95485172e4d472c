# libFuzzer targets of the parsers of outside input (fuzz/), opt-in: configure
# with clang and -DZORVEK_FUZZ=ON (fuzz/run.sh does both). Every library is
# then built with AddressSanitizer, UBSan (findings abort) and the fuzzer's
# coverage; each fuzz/fuzz_*.cpp becomes one target, and the seeds are written
# at build time by the project's own writers into <build>/fuzz/seeds/<target>.
option(ZORVEK_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)
if(NOT ZORVEK_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZORVEK_FUZZ needs clang: configure with CC=clang CXX=clang++ (Debian package clang)")
endif()
if(NOT ZORVEK_BUILD_TESTS)
  message(FATAL_ERROR "ZORVEK_FUZZ needs ZORVEK_BUILD_TESTS: the seeds of the front stream come from the test peers")
endif()
if(ZORVEK_ASAN OR ZORVEK_TSAN)
  message(FATAL_ERROR "ZORVEK_FUZZ brings its own sanitizers: leave ZORVEK_ASAN and ZORVEK_TSAN off")
endif()

add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
  -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/ubsan-ignorelist.txt -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)

# The targets need the libraries, which the files of cmake/targets declare
# after this one is read.
function(zorvek_fuzz_targets)
  set(dir ${CMAKE_SOURCE_DIR}/fuzz)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp ${dir}/support/*.h)
  add_library(zorvek_fuzz_support STATIC ${support})
  # tests/ for the header-only fakes of tests/support.
  target_include_directories(zorvek_fuzz_support PUBLIC ${dir} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(zorvek_fuzz_support PUBLIC
    zorvek_runtime zorvek_messenger zorvek_messagerecords zorvek_storage zorvek_network zorvek_smapi
    zorvek_messageapi zorvek_models zorvek_calls zorvek_controllers zorvek_rtaudio
    # The loopback call server of the established calls.
    zorvek_testpeers)
  # The desktop's single-instance frame needs Qt Core only.
  target_sources(zorvek_fuzz_support PRIVATE ${CMAKE_SOURCE_DIR}/client-desktop/src/app/instanceframe.cpp
    ${CMAKE_SOURCE_DIR}/client-desktop/src/ui/updatedocument.cpp)
  target_include_directories(zorvek_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR}/client-desktop/src)
  # The image decoding of the asynchronous image responses needs Qt Gui.
  target_sources(zorvek_fuzz_support PRIVATE ${CMAKE_SOURCE_DIR}/client-desktop/src/imageutils.cpp)
  target_link_libraries(zorvek_fuzz_support PUBLIC Qt5::Gui)

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/fuzz_*.cpp)
  set(names)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE zorvek_fuzz_support)
    # fuzz_desktop_*: readers of the desktop shell.
    if(name MATCHES "^fuzz_desktop_")
      target_link_libraries(${name} PRIVATE zorvek_desktop)
    endif()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND names ${name})
  endforeach()
  # Message texts and reply markup are rendered by the desktop's entries.
  target_link_libraries(fuzz_message_markup PRIVATE zorvek_desktop_services)
  # The media player's demuxer and decoders.
  target_link_libraries(fuzz_desktop_media_decoder PRIVATE zorvek_desktop_multimedia)
  # The link service routes through the repositories.
  target_link_libraries(fuzz_desktop_app_links PRIVATE zorvek_desktop_services)
  # The export names of the container file service and the shown ones of
  # the message entries.
  target_link_libraries(fuzz_desktop_shown_file_names PRIVATE zorvek_desktop_services)
  # The service notices of the message entries.
  target_link_libraries(fuzz_desktop_service_notices PRIVATE zorvek_desktop_services)
  # The interface's helpers: the share helper, the image providers, the
  # update checker.
  foreach(ui fuzz_desktop_share_input fuzz_desktop_image_provider_ids fuzz_desktop_update_host)
    target_link_libraries(${ui} PRIVATE zorvek_desktop_ui)
  endforeach()

  # The front server's bodies come from the loopback peer, which writes them
  # from the protocol.
  add_executable(zorvek_fuzz_seeds ${dir}/seeds/writefuzzseeds.cpp)
  target_link_libraries(zorvek_fuzz_seeds PRIVATE zorvek_fuzz_support zorvek_testpeers)
  set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds)
  add_custom_command(OUTPUT ${seeds}.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zorvek_fuzz_seeds> ${seeds}
    COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.stamp
    DEPENDS zorvek_fuzz_seeds
    COMMENT "Writing the fuzz seeds")
  add_custom_target(zorvek_fuzz ALL DEPENDS ${names} ${seeds}.stamp)
  string(REPLACE ";" "\n" list "${names}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${list}\n")
endfunction()
cmake_language(DEFER CALL zorvek_fuzz_targets)
