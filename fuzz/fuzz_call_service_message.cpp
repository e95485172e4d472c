// The text of a chat's call service message, as the call controller reads it
// from a message another person sent; what it accepts must write back to a
// text that reads the same way.
#include "support/fuzzapplication.h"

#include "core/controllers/callcontroller/callservicemessage.h"

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    CoreApi::CallServiceMessage::readCallId(text);
    const auto message = CoreApi::CallServiceMessage::read(text);
    if (!message)
        return 0;
    const auto again = CoreApi::CallServiceMessage::read(message->toText());
    if (!again || again->callId != message->callId || again->duration != message->duration
        || again->callResult != message->callResult
        || again->dateTime.toMSecsSinceEpoch() != message->dateTime.toMSecsSinceEpoch())
        std::abort();
    return 0;
}
