// The message-service records of the service-message endpoints, in any of
// the three encodings: the first byte picks the encoding, the second the
// record.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzrecords.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int type = input.takeByte() % 3;
    const int reader = input.takeByte();
    fuzzrecords::readServiceRecord(reader, type, input.rest());
    return 0;
}
