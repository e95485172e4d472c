// One connection's bytes as the primary instance reads them: whatever is
// accepted as a whole frame must be exactly the frame of its message.
#include "app/instanceframe.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QString message;
    if (InstanceFrame::decode(bytes, &message) == InstanceFrame::Status::Complete
        && InstanceFrame::encode(message) != bytes)
        std::abort();
    return 0;
}
