// The stored payload of a new-device notice, as the messages model reads it.
#include "support/fuzzapplication.h"

#include "core/models/messagenewdeviceinfo.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CoreApi::MessageNewDeviceInfo info;
    CoreApi::readMessageNewDeviceInfo(QByteArray(reinterpret_cast<const char*>(data), int(size)), info);
    return 0;
}
