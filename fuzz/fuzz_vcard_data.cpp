// The byte form of a vCard from the vCard results; the first byte picks the
// reader: the plain card, or the answer to a request by login or by hash.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/api/vcarddata.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 reader = input.takeByte() % 3;
    const QByteArray card = input.rest();
    if (reader == 0)
        VCardData::parse(card);
    else if (reader == 1)
        VCardData::parseUserVCard(card, QByteArray(), QStringLiteral("known@example.org"));
    else
        VCardData::parseUserVCard(card, QByteArray(32, 'h'), QString());
    return 0;
}
