// The message records read from the BinaryStream encoding.
#define ZORVEK_FUZZ_RECORD_ENCODING BinaryStream
#include "support/fuzzrecordtarget.h"
