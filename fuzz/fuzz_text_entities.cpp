// Entity documents received beside a message's text: read, cut to a range,
// mentions resolved against a text and prepared for sending. The first four
// bytes give the range's start and length.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "messenger/text/textentity.h"

using CoreApi::TextEntity;

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const qint16 from = qint16((input.takeByte() << 8) | input.takeByte());
    const qint16 length = qint16((input.takeByte() << 8) | input.takeByte());
    const QByteArray document = input.rest();

    QList<TextEntity> list = TextEntity::listFromJson(document);
    CoreApi::sortTextEntities(list);
    for (const TextEntity& entity : qAsConst(list)) {
        entity.mentionContactId();
        entity.url();
    }
    TextEntity::listToJson(list, 1);
    TextEntity::midEntities(document, from, length);

    // Hashes of every length: known ones answer a name of their own length.
    QByteArray incoming = document;
    QString text = QStringLiteral("@al and @bob wrote to @carol at https://x.example/a?b=c, see you");
    TextEntity::resolveIncomingMentions(incoming, text, [](const QByteArray& hash) {
        if (hash.isEmpty())
            return TextEntity::MentionContact{0, QString()};
        return TextEntity::MentionContact{hash.size() % 5, QString(hash.size() % 9, QLatin1Char('n'))};
    });
    QByteArray outgoing = document;
    TextEntity::prepareOutgoingMentions(outgoing, [](qint64 id) { return QByteArray::number(id); });
    return 0;
}
