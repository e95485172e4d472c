// The answers the front server sends in parts, once joined: each request
// registers its own reader with its watchdog, so the front stream's target,
// whose pending request has none, never reaches them. The first byte picks
// the answer, whose reader gets the rest as the joined payload.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/network/frontendconnection.h"
#include "peers/frontsamplebody.h"
#include "support/frontpartedreaders.h"

#include <QCoreApplication>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QList<FrontSampleBody> answers = FrontSampleBody::partedPayloads();
    {
        FrontendConnection connection(nullptr, nullptr, nullptr);
        FuzzInput input(data, size);
        const quint16 command = answers.at(input.takeByte() % answers.size()).command;
        frontPartedReader(&connection, command)(FrontSampleBody::kOpaque, input.rest());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
