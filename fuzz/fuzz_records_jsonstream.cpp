// The message records read from the JsonStream encoding.
#define ZORVEK_FUZZ_RECORD_ENCODING JsonStream
#include "support/fuzzrecordtarget.h"
