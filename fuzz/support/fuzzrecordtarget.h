#pragma once

// The body of the three record-encoding targets: each defines
// ZORVEK_FUZZ_RECORD_ENCODING (a DataSerializer::Type) and includes this. The
// first byte picks the record.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzrecords.h"

#include "messenger/dataserializer.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int reader = input.takeByte();
    fuzzrecords::readMessageRecord(reader, Messenger::DataSerializer::ZORVEK_FUZZ_RECORD_ENCODING, input.rest());
    return 0;
}
