# Whole cores against the loopback deployment, driven through the UI-facing
# controllers as the desktop drives them; the desktop's decoding checks what a
# forging sender's pictures would cost it.
zorvek_tests(e2e_tests
  DIRS tests/e2e
  DEPS zorvek_testsupport zorvek_testpeers zorvek_core zorvek_desktop
  COST 200)
