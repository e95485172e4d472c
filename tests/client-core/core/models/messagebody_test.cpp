/*
 * Checks how a message body is written and read back. A body is the text, a zero byte and then
 * extras that each begin with a tag byte: 1 for a reply, 2 for a file descriptor, 3 for text
 * entities. The tests build bodies with writeMessageBody(), by hand or at random and read them
 * through messageBodyRead(), which passes the downloads alongside; their urls and sizes are
 * matched to the descriptor's resizes by position. Mentioned contacts travel as hashes, so the
 * helpers hold a mapping for each direction, and the two must agree.
 */
#include "core/models/messagebody.h"

#include <gtest/gtest.h>

#include <QDataStream>

#include <random>

using CoreApi::TextEntity;

namespace {

// Contact id n travels as n bytes of 'h'; hashes of 1 to 3 bytes are known,
// the one of 1 byte is the own contact.
QByteArray messageBodyHashOf(qint64 contactId)
{
    return QByteArray(int(contactId), 'h');
}

CoreApi::MessageBodyContacts messageBodyContacts(const QString& name = QString())
{
    CoreApi::MessageBodyContacts contacts;
    // The inverse of messageBodyHashOf(): "hh" gives contact 2, while "hhhh" and "hx" give 0 and
    // no name. The name is captured by value because the function outlives this call.
    contacts.byHash = [name](const QByteArray& hash) {
        const bool known = hash.size() >= 1 && hash.size() <= 3 && hash.count('h') == hash.size();
        return TextEntity::MentionContact{known ? hash.size() : 0, known ? name : QString()};
    };
    contacts.myContactId = [] { return qint64(1); };
    return contacts;
}

struct MessageBodyRead
{
    NewMessageInfo info;
    MessageContentInfo content;
    std::optional<qint8> unknownTag;
};

MessageBodyRead messageBodyRead(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloads = {},
                                const QByteArray& type = "com.zorvek.imagemessage",
                                const CoreApi::MessageBodyContacts& contacts = messageBodyContacts())
{
    MessageBodyRead read;
    read.unknownTag = CoreApi::readMessageBody(body, downloads, type, contacts, read.info, read.content);
    return read;
}

// The file descriptor as a sender writes it: version 1, count, name, resizes.
QByteArray messageBodyDescriptor(qint8 count, const QString& name, int resizes)
{
    // count and resizes are separate so that a test can promise more resizes than it writes.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Fixes the stream format, so that the bytes do not change with the Qt version in use.
    stream.setVersion(16);
    stream << qint8(1) << count << name;
    for (int i = 0; i < resizes; ++i)
        stream << qint32(100 * (i + 1)) << qint32(50 * (i + 1)) << qint8(i) << QStringLiteral("r%1.jpg").arg(i);
    return bytes;
}

}  // namespace

// Each extra in its place with its own encoding: tag 2 and the descriptor raw,
// tag 1 with a big-endian qint64 and a length-prefixed hash, tag 3 with the
// entities whose mentions carry hashes; read back to the same fields.
TEST(MessageBodyTest, AWrittenBodyHasTheLayoutAndReadsBack)
{
    const QByteArray descriptor = messageBodyDescriptor(2, QStringLiteral("a.jpg"), 2);
    const QByteArray entities = TextEntity::listToJson({TextEntity::mention(0, 3, 1)}, 1);
    const QByteArray body = CoreApi::writeMessageBody(QStringLiteral("@me hi"), "rh", 0x0102030405060708, entities,
                                                      descriptor, messageBodyHashOf, nullptr);

    // The writer swaps contact ids for hashes, so the expected bytes are built from a copy treated
    // the same way. Contact 1 has the hash "h", byte 0x68, hence the "68" below.
    QByteArray wireEntities = entities;
    TextEntity::prepareOutgoingMentions(wireEntities, messageBodyHashOf);
    ASSERT_TRUE(wireEntities.contains("\"contactHash\":\"68\"")) << wireEntities.constData();
    QByteArray expected = QByteArray("@me hi") + '\0';
    expected += '\x02' + descriptor;
    expected += QByteArray::fromHex("01" "0102030405060708" "00000002") + "rh";
    // The size as eight hex digits becomes four big-endian bytes: a size of 100 is "64", padded to
    // "00000064".
    expected += '\x03' + QByteArray::fromHex(QByteArray::number(wireEntities.size(), 16).rightJustified(8, '0'))
                + wireEntities;
    EXPECT_EQ(body.toHex(), expected.toHex());

    const MessageBodyRead read = messageBodyRead(body, {{"u0", 10}, {"u1", 20}});
    EXPECT_FALSE(read.unknownTag.has_value());
    EXPECT_EQ(read.info.text, QStringLiteral("@me hi"));
    EXPECT_EQ(read.info.replyMessageId, 0x0102030405060708);
    EXPECT_EQ(read.info.replyMessageSenderHash, QByteArray("rh"));
    // The hash in the body leads back to contact 1, which is what myContactId() returns, so the
    // message counts as mentioning the own contact.
    EXPECT_TRUE(read.info.mentioned);
    EXPECT_TRUE(read.info.textEntities.contains("\"contactId\":1")) << read.info.textEntities.constData();
    EXPECT_EQ(read.content.originalFileName, QStringLiteral("a.jpg"));
    ASSERT_EQ(read.content.resizes.size(), 2);
    EXPECT_EQ(read.content.resizes[1].width, 200);
    EXPECT_EQ(read.content.resizes[1].height, 100);
    EXPECT_EQ(read.content.resizes[1].format, 1);
    EXPECT_EQ(read.content.resizes[1].path, QStringLiteral("r1.jpg"));
    EXPECT_EQ(read.content.resizes[1].downloadUrl, QByteArray("u1"));
    EXPECT_EQ(read.content.resizes[1].downloadSize, 20);

    // Text alone is the text and one zero byte.
    EXPECT_EQ(CoreApi::writeMessageBody(QStringLiteral("abc"), {}, 0, {}, {}, messageBodyHashOf, nullptr),
              QByteArray("abc\0", 4));
}

TEST(MessageBodyTest, CutExtrasKeepWhatCameBeforeAndAnUnknownTagIsReturned)
{
    QByteArray body = CoreApi::writeMessageBody(QStringLiteral("t"), "hash", 9, {},
                                                messageBodyDescriptor(3, QStringLiteral("n"), 3), messageBodyHashOf,
                                                nullptr);
    // The descriptor promised more resizes than the body holds: the ones read stay.
    const QByteArray cut = CoreApi::writeMessageBody(QStringLiteral("t"), {}, 0, {},
                                                     messageBodyDescriptor(5, QStringLiteral("n"), 2),
                                                     messageBodyHashOf, nullptr);
    // Five resizes are promised, two written and three downloads given: two stay, and the early
    // end is not taken for an unknown tag.
    const MessageBodyRead fewer = messageBodyRead(cut, {{"a", 1}, {"b", 2}, {"c", 3}});
    EXPECT_EQ(fewer.content.resizes.size(), 2);
    EXPECT_FALSE(fewer.unknownTag.has_value());

    // A reply cut inside its hash is no reply.
    const MessageBodyRead noReply = messageBodyRead(body.left(body.size() - 2), {{"a", 1}});
    // The length says 4 but "ha" is all that is left, so the id in front of it, though whole, is
    // dropped too. The single download leaves one of the three resizes.
    EXPECT_EQ(noReply.info.replyMessageId, 0);
    EXPECT_EQ(noReply.content.resizes.size(), 1);

    // 0x7f is none of the tags 1 to 3. It is handed back, and the reply before it keeps its id 9.
    body += QByteArray::fromHex("7f01");
    const MessageBodyRead unknown = messageBodyRead(body);
    ASSERT_TRUE(unknown.unknownTag.has_value());
    EXPECT_EQ(*unknown.unknownTag, 0x7f);
    EXPECT_EQ(unknown.info.replyMessageId, 9);
}

// A sender writes each extra once; a body that repeats the file descriptor
// still has one resize per download, from the last descriptor.
TEST(MessageBodyTest, ARepeatedFileDescriptorReplacesTheEarlierOne)
{
    const QByteArray first = messageBodyDescriptor(2, QStringLiteral("first.jpg"), 2);
    QByteArray second = messageBodyDescriptor(2, QStringLiteral("second.jpg"), 0);
    // Append continues after the header written above; without it the stream would write from the
    // start of the array.
    QDataStream stream(&second, QIODevice::WriteOnly | QIODevice::Append);
    stream.setVersion(16);
    stream << qint32(7) << qint32(8) << qint8(2) << QStringLiteral("s0.jpg") << qint32(9) << qint32(10) << qint8(2)
           << QStringLiteral("s1.jpg");
    // The writer puts in a single descriptor, so the second one is added by hand with its tag 2.
    QByteArray body = CoreApi::writeMessageBody(QStringLiteral("x"), {}, 0, {}, first, messageBodyHashOf, nullptr);
    body += '\x02' + second;

    const MessageBodyRead read = messageBodyRead(body, {{"u0", 10}, {"u1", 20}});
    EXPECT_EQ(read.content.originalFileName, QStringLiteral("second.jpg"));
    // Two and not four: the second descriptor's resizes take the downloads from u0 again.
    ASSERT_EQ(read.content.resizes.size(), 2);
    EXPECT_EQ(read.content.resizes[0].path, QStringLiteral("s0.jpg"));
    EXPECT_EQ(read.content.resizes[0].downloadUrl, QByteArray("u0"));
    EXPECT_EQ(read.content.resizes[1].path, QStringLiteral("s1.jpg"));
    EXPECT_EQ(read.content.resizes[1].width, 9);
    EXPECT_EQ(read.content.resizes[1].downloadUrl, QByteArray("u1"));
}

// Random bytes, and written bodies cut short or with bytes changed: nothing
// breaks, and whatever is read stays within what the body and the downloads
// hold.
TEST(MessageBodyTest, RandomBodiesStayWithinBounds)
{
    // The ranges are start and end: "@me" 0 to 3, "@al" 4 to 7 and the link 8 to 29. In the third
    // body below the text has 6 characters, so the later ranges reach past its end.
    const QByteArray entities = TextEntity::listToJson(
        {TextEntity::mention(0, 3, 1), TextEntity::mention(4, 7, 3), TextEntity(TextEntity::InlineUrl, 8, 29)}, 1);
    const QList<QByteArray> written = {
        CoreApi::writeMessageBody(QStringLiteral("@me @al https://x.example/abc"), "reply", 77, entities,
                                  messageBodyDescriptor(3, QStringLiteral("photo.jpg"), 3), messageBodyHashOf, nullptr),
        CoreApi::writeMessageBody(QString::fromUtf8("\xD0\xB4\xD0\xB0 \xF0\x9F\x98\x80"), {}, 0, {},
                                  messageBodyDescriptor(2, QString(), 2), messageBodyHashOf, nullptr),
        CoreApi::writeMessageBody(QStringLiteral("@me hi"), "r", 1, entities, {}, messageBodyHashOf, nullptr),
    };
    // The download in the middle has no url, so its resize must be left out, not paired with u2.
    const QList<QPair<QByteArray, qint64>> downloads = {{"u0", 10}, {QByteArray(), 20}, {"u2", 30}};
    int withResizes = 0;
    int withMentions = 0;
    // Fixed seeds give the same 4 * 400 = 1600 bodies on every run.
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        std::mt19937 random(seed);
        for (int round = 0; round < 400; ++round) {
            QByteArray body;
            switch (round % 3) {
            case 0:
                body.resize(int(random() % 160));
                for (char& c : body)
                    c = char(random());
                break;
            case 1:
                body = written.at(int(random() % written.size()));
                body.truncate(int(random() % (body.size() + 1)));
                break;
            default:
                body = written.at(int(random() % written.size()));
                // One to four bytes are overwritten. The written bodies are not empty, so the
                // remainder has a divisor above 0.
                for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                    body[int(random() % body.size())] = char(random());
                break;
            }
            const int downloadCount = int(random() % (downloads.size() + 1));
            const QList<QPair<QByteArray, qint64>> given = downloads.mid(0, downloadCount);
            const QByteArray type = round % 2 ? "com.zorvek.textmessage" : "com.zorvek.imagemessage";
            // Known mentions keep their text, so that the text's bound holds.
            const MessageBodyRead read = messageBodyRead(body, given, type);
            const std::string trace = body.toHex().toStdString();

            // The text ends at the first zero byte; without one the whole body may be text.
            const int zero = body.indexOf('\0');
            EXPECT_LE(read.info.text.size(), zero < 0 ? body.size() : zero) << trace;
            EXPECT_LE(read.info.replyMessageSenderHash.size(), body.size());
            // QDataStream writes a QString with two bytes per character, so a name cannot have
            // more than half the body's size.
            EXPECT_LE(read.content.originalFileName.size(), body.size() / 2);
            // The tag is signed, so bytes from 0x80 on are negative. The values 0 to 3 must not be
            // reported as unknown.
            if (read.unknownTag) {
                EXPECT_TRUE(*read.unknownTag < 0 || *read.unknownTag > 3) << trace;
            }
            EXPECT_LE(read.content.resizes.size(), given.size()) << trace;
            // Each resize sits at its own download's position, with a url.
            int position = -1;
            for (const MessageResizeInfo& resize : read.content.resizes) {
                // Searches forward from the last match, so resizes may be missing but not change
                // places: with u0, an empty url and u2, the matches are 0 and 2 with sizes 10 and
                // 30.
                int at = position + 1;
                while (at < given.size() && given.at(at).first != resize.downloadUrl)
                    ++at;
                ASSERT_LT(at, given.size()) << trace;
                EXPECT_FALSE(resize.downloadUrl.isEmpty());
                EXPECT_EQ(resize.downloadSize, given.at(at).second);
                position = at;
                // A path has to be a bare file name: not empty, no slash or backslash, not "..".
                EXPECT_FALSE(resize.path.isEmpty());
                EXPECT_FALSE(resize.path.contains(QLatin1Char('/')) || resize.path.contains(QLatin1Char('\\')))
                    << resize.path.toStdString();
                EXPECT_NE(resize.path, QStringLiteral(".."));
                EXPECT_EQ(resize.state, 0);
            }
            EXPECT_FALSE(read.info.mentioned && read.info.textEntities.isEmpty()) << trace;
            // Counted to show that the checks above did not pass merely because nothing was read.
            withResizes += read.content.resizes.isEmpty() ? 0 : 1;
            withMentions += read.info.mentioned ? 1 : 0;
        }
    }
    // The changed bodies still reach the extras.
    EXPECT_GT(withResizes, 20);
    EXPECT_GT(withMentions, 20);
}
