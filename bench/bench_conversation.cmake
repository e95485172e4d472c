# The conversation of the real client (its main with the test hook) on a
# chat of 100,000 messages, against the loopback deployment, beside a plain
# ListView in the bench's own window; it renders, so it runs on an X display
# (xvfb-run -a build/bench/bench_conversation).
include(${CMAKE_CURRENT_SOURCE_DIR}/benchshellprogram.cmake)
