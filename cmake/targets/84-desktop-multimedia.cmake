# The media player: in-memory demuxing and decoding with FFmpeg on threads of
# its own, PCM and QVideoFrames for Qt Multimedia.
find_package(Qt5 5.15 REQUIRED COMPONENTS Multimedia)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZORVEK_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
# FFmpeg is opened on first use (ffmpeglibraries.cpp), not linked: only its
# headers.
zorvek_library(zorvek_desktop_multimedia
  DIRS client-desktop/src/multimedia
  DEPS zorvek_desktop Qt5::Multimedia ${CMAKE_DL_LIBS})
target_include_directories(zorvek_desktop_multimedia SYSTEM PUBLIC
  $<TARGET_PROPERTY:PkgConfig::ZORVEK_FFMPEG,INTERFACE_INCLUDE_DIRECTORIES>)
# Tests open them from a directory of their own (ZORVEK_TEST_FFMPEG_DIR);
# a release build only where the loader finds them.
if(NOT ZORVEK_RELEASE)
  target_compile_definitions(zorvek_desktop_multimedia PRIVATE ZORVEK_TEST_FFMPEG_DIRECTORY=1)
endif()

# The tests make their media with the ffmpeg tool and check them with ffprobe.
zorvek_tests(desktop_multimedia_tests
  DIRS tests/client-desktop/multimedia
  EXCLUDE tests/client-desktop/multimedia/sanitized tests/client-desktop/multimedia/gui
  DEPS zorvek_testsupport_desktop zorvek_desktop_multimedia)

# A QML VideoOutput fed by the player, rendered on a private X display.
find_package(Qt5 5.15 REQUIRED COMPONENTS Qml Quick)
zorvek_tests(desktop_multimedia_gui_tests
  DIRS tests/client-desktop/multimedia/gui
  DEPS zorvek_testsupport_desktop zorvek_desktop_multimedia Qt5::Qml Qt5::Quick
  GUI)

# Media from other people, mutated, under AddressSanitizer and UBSan: the
# player's sources are compiled again into this executable with the
# sanitizers, whatever the build's own options.
if(ZORVEK_BUILD_TESTS AND NOT ZORVEK_FUZZ AND NOT ZORVEK_TSAN)
  zorvek_tests(desktop_multimedia_sanitized_tests
    DIRS tests/client-desktop/multimedia/sanitized
    DEPS zorvek_testsupport_desktop zorvek_desktop Qt5::Multimedia PkgConfig::ZORVEK_FFMPEG)
  if(TARGET desktop_multimedia_sanitized_tests)
    zorvek_glob(multimedia_sources DIRS client-desktop/src/multimedia PATTERNS *.cpp *.h)
    # Linked with FFmpeg itself, as the sanitizers see its calls.
    list(FILTER multimedia_sources EXCLUDE REGEX "ffmpeglibraries\\.cpp$")
    target_sources(desktop_multimedia_sanitized_tests PRIVATE ${multimedia_sources})
    target_include_directories(desktop_multimedia_sanitized_tests PRIVATE ${CMAKE_SOURCE_DIR}/client-desktop/src)
    target_compile_definitions(desktop_multimedia_sanitized_tests PRIVATE ZORVEK_FFMPEG_LINKED=1)
    if(NOT ZORVEK_ASAN)
      target_compile_options(desktop_multimedia_sanitized_tests PRIVATE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
      target_link_options(desktop_multimedia_sanitized_tests PRIVATE -fsanitize=address,undefined)
      # The test main comes uninstrumented then, without the sanitizer
      # settings: the tests bring them.
      target_compile_definitions(desktop_multimedia_sanitized_tests PRIVATE ZORVEK_SANITIZED_ALONE)
    endif()
    # Not from the shared precompiled header, which is built without them.
    set_target_properties(desktop_multimedia_sanitized_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
endif()

# The chat presenter asks which attachments the player can show.
target_link_libraries(zorvek_desktop_services PUBLIC zorvek_desktop_multimedia)
