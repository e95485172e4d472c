// Links found in messages from others: the kind of an internal link (chat,
// message or other) and the values a message link carries, read and decoded
// as opening it does.
#include "support/fuzzapplication.h"

#include "core/controllers/uifacing/messagelink.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    CoreApi::getLinkKind(link);
    CoreApi::MessageLink::value(link, QStringLiteral("chid")).toLongLong();
    CoreApi::MessageLink::value(link, QStringLiteral("msgid")).toLongLong();
    for (const char* key : {"url", "normalizedUrl", "title"})
        CoreApi::MessageLink::decodedValue(link, QLatin1String(key));
    return 0;
}
