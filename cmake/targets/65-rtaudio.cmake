# The audio engine: the shared audio device with its processing stage and
# rings, the device thread, and the codecs and files of calls and voice
# messages. Debian's WebRTC audio processing ships no usable headers for its
# legacy functions: one adapter unit declares what it calls, so only the
# library is linked.
find_package(Qt5 5.15 REQUIRED COMPONENTS Multimedia)
find_package(PkgConfig REQUIRED)
find_library(ZORVEK_WEBRTC_AUDIO_PROCESSING_LIBRARY NAMES webrtc_audio_processing REQUIRED)
pkg_check_modules(ZORVEK_SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(ZORVEK_OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(ZORVEK_OGG REQUIRED IMPORTED_TARGET ogg)

zorvek_library(zorvek_rtaudio
  DIRS client-core/core/rtaudio
  DEPS zorvek_runtime zorvek_messenger Qt5::Multimedia PkgConfig::ZORVEK_OPUS PkgConfig::ZORVEK_OGG ${ZORVEK_WEBRTC_AUDIO_PROCESSING_LIBRARY} PkgConfig::ZORVEK_SPEEXDSP Threads::Threads)

zorvek_tests(rtaudio_tests
  DIRS tests/client-core/core/rtaudio
  DEPS zorvek_testsupport zorvek_rtaudio)
# The encoder tests record the order of its Opus settings.
if(TARGET rtaudio_tests)
  target_link_options(rtaudio_tests PRIVATE -Wl,--wrap=opus_encoder_ctl)
endif()
