// The message records read from the JsonDocument encoding.
#define ZORVEK_FUZZ_RECORD_ENCODING JsonDocument
#include "support/fuzzrecordtarget.h"
