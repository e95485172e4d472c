// The message records read from the JsonDocument encoding; the first byte picks
// the record.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzrecords.h"

#include "messenger/dataserializer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int reader = input.takeByte();
    fuzzrecords::readMessageRecord(reader, Messenger::DataSerializer::JsonDocument, input.rest());
    return 0;
}
