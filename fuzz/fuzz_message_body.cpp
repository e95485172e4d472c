// A received message body, as the messages model reads it: text, a zero byte,
// then the tagged extras. The first byte picks the message type (bit 0: a
// text message, whose entities are detected when none came) and the resizes'
// downloads (bits 1-3: how many, bit 4: every second one without a url).
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/messagebody.h"

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QByteArray type = (selector & 1) ? QByteArray(CoreApi::ApiV2::kTextMessageType)
                                           : QByteArray("com.zorvek.imagemessage");
    QList<QPair<QByteArray, qint64>> downloads;
    for (int i = 0; i < ((selector >> 1) & 7); ++i) {
        const bool withoutUrl = (selector & 0x10) && i % 2 == 1;
        downloads.append({withoutUrl ? QByteArray() : "https://files.example/" + QByteArray::number(i), 100 + i});
    }
    const QByteArray body = input.rest();

    // Hashes of some lengths name contacts (length 1 the own one) with names
    // of other lengths, so that texts grow, shrink and stay.
    CoreApi::MessageBodyContacts contacts;
    contacts.byHash = [](const QByteArray& hash) {
        return CoreApi::TextEntity::MentionContact{hash.size() % 4, QString(hash.size() % 7, QLatin1Char('n'))};
    };
    contacts.myContactId = [] { return qint64(1); };

    NewMessageInfo info;
    MessageContentInfo content;
    CoreApi::readMessageBody(body, downloads, type, contacts, info, content);

    // What the reader promises whatever the bytes.
    if (content.resizes.size() > downloads.size())
        std::abort();
    for (const MessageResizeInfo& resize : qAsConst(content.resizes)) {
        if (resize.downloadUrl.isEmpty() || resize.path.isEmpty() || resize.path.contains(QLatin1Char('/'))
            || resize.path.contains(QLatin1Char('\\')) || resize.path.toUtf8().size() > 255)
            std::abort();
    }
    return 0;
}
