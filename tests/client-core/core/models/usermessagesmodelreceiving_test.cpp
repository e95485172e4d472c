/*
 * Tests how UserMessagesModel reads a received message and decides whether to keep it. The body
 * tests build raw bytes, pass them through parse() to parseMessageBody and compare the two structs
 * it fills. The last two tests hand a whole DownloadedMessage to chatMessageReceived, then check
 * its stored flag against a lookup by sender and sender message id. The tests of creationTime and
 * safeSenderFileName need no model and use no fixture.
 */
#include "usermessagesmodelfixture.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/models/senderfilename.h"
#include "support/logcapture.h"

#include <QDataStream>

#include <random>

namespace {

// A body as a sender writes it: text, a zero byte, then the tagged stream.
class UserMessagesBodyWriter
{
public:
    // stream_ writes into extras_, so body() can be taken once the fields are written. The text is
    // given without a zero byte; body() puts the one that separates it from the extras.
    explicit UserMessagesBodyWriter(const QByteArray& text)
        : body_(text)
        , stream_(&extras_, QIODevice::WriteOnly)
    {
        // QDataStream can encode Qt types differently from one version to another, so writer and
        // parser have to agree on a fixed one.
        stream_.setVersion(16);
    }
    QDataStream& stream() { return stream_; }
    QByteArray body() const { return body_ + '\0' + extras_; }

private:
    QByteArray body_;
    // Has to stay declared before stream_: members are constructed in this order, and the stream
    // opens this array in the constructor.
    QByteArray extras_;
    QDataStream stream_;
};

// A message as the message API hands it on: plain, built from the service
// attribute form (presence mask, then type, sender, text, the chat's server
// id and the sender's message id, bits 1, 2, 4, 7 and 8; a file's name first,
// bit 0), or decrypted.
CoreApi::ApiV2::DownloadedMessage userMessagesGroupMessage(const QByteArray& sender, qint64 senderMessageId,
                                                           qint64 chatIdOnServer, bool plain,
                                                           const QByteArray& type = "com.zorvek.textmessage")
{
    const bool file = CoreApi::ApiV2::isFileMessageType(type);
    QByteArray form;
    QDataStream stream(&form, QIODevice::WriteOnly);
    // Comes to 406 (2 + 4 + 16 + 128 + 256) for a text and 407 for a file. The fields that follow
    // carry no tags, so they have to be written in the order of the bits set here.
    stream << qint16((file ? 1 : 0) | (1 << 1) | (1 << 2) | (1 << 4) | (1 << 7) | (1 << 8));
    if (file)
        stream << QByteArray("notes.bin");
    // Length 3 takes in the literal's closing zero byte, so the text ends as a sender ends it.
    stream << type << sender << QByteArray("hi", 3) << chatIdOnServer << senderMessageId;
    CoreApi::ApiV2::DownloadedMessage message = CoreApi::ApiV2::makeServiceDownloadedMessage(
        senderMessageId, form, QDateTime::fromMSecsSinceEpoch(1600000000000LL));
    // Set after the form is read, so these values win over what it gave: isServiceMessage tells a
    // plain message from a decrypted one, and the ids are the ones the tests look up.
    message.isServiceMessage = plain;
    message.chatId = chatIdOnServer;
    message.senderMessageId = senderMessageId;
    return message;
}

struct UserMessagesParsed
{
    NewMessageInfo info;
    MessageContentInfo content;
};

}  // namespace

class UserMessagesModelReceivingTest : public UserMessagesModelFixture
{
protected:
    // Starts from empty structs at each call, so nothing left by one body can pass for the result
    // of the next. The files are pairs of address and size, matched by position with the resized
    // copies in the body.
    UserMessagesParsed parse(const QByteArray& body, const QByteArray& type = "com.zorvek.filemessage",
                             const QList<QPair<QByteArray, qint64>>& files = {})
    {
        UserMessagesParsed parsed;
        model_->parseMessageBody(body, files, type, parsed.info, parsed.content);
        return parsed;
    }
};

TEST_F(UserMessagesModelReceivingTest, TheTextEndsAtTheFirstZeroByteOrWithTheBody)
{
    start();
    // The length is given so that the zero byte belongs to the body. No extras follow it, and the
    // reply id stays 0.
    const UserMessagesParsed zero = parse(QByteArray("abc\0", 4));
    EXPECT_EQ(zero.info.text, QStringLiteral("abc"));
    EXPECT_EQ(zero.info.replyMessageId, 0);
    EXPECT_EQ(parse("no zero byte").info.text, QStringLiteral("no zero byte"));
    // A text message gets the entities found in its text.
    const UserMessagesParsed link = parse(QByteArray("see https://example.com\0", 24), "com.zorvek.textmessage");
    EXPECT_TRUE(link.info.textEntities.contains("\"type\""));
    // The same bytes under parse()'s default file type get no entities.
    EXPECT_EQ(parse(QByteArray("see https://example.com\0", 24)).info.textEntities, QByteArray());
}

// A text cut by byte count can end inside a character. The bytes of such an unfinished sequence
// are dropped, not decoded into a replacement character.
TEST_F(UserMessagesModelReceivingTest, CutOffUtf8SequencesAtTheEndAreDropped)
{
    start();
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    // None of these bodies has a zero byte, so the text runs to the end and the cut falls on its
    // last bytes.
    const Case cases[] = {
        {"ab\xC3", QStringLiteral("ab")},                              // one byte of two
        {"ab\xE2\x82", QStringLiteral("ab")},                          // two of three
        {"ab\xF0\x9F\x98", QStringLiteral("ab")},                      // three of four
        {"ab\xE2\x82\xAC", QString::fromUtf8("ab\xE2\x82\xAC")},       // complete
        {"\xC3", QString::fromUtf8("\xC3")},                           // shorter than 3: as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.bytes).info.text, c.text) << c.bytes.toHex().constData();
}

TEST_F(UserMessagesModelReceivingTest, ExtrasAreReadUntilAnUnknownTag)
{
    start();
    UserMessagesBodyWriter writer("hello");
    // Tag 1 is a reply: the sender message id of the target, then the hash of the target's sender.
    writer.stream() << qint8(1) << qint64(4242) << QByteArray("reply-hash");
    // Tag 2 describes the file. The 3 is the number of resized copies, which follow the original
    // name as width, height, format and name.
    writer.stream() << qint8(2) << qint8(1) << qint8(3) << QStringLiteral("holiday.jpg");
    writer.stream() << qint32(100) << qint32(50) << qint8(1) << QStringLiteral("../../small.jpg");
    // This copy meets the second file pair, whose address is empty, and is left out. Three are
    // announced and two kept, so resizes[1] is the 1600 by 800 one.
    writer.stream() << qint32(800) << qint32(400) << qint8(1) << QStringLiteral("no-url.jpg");
    writer.stream() << qint32(1600) << qint32(800) << qint8(2) << QStringLiteral("a/b\\big.jpg");
    // Tag 7 ends the reading. If it were merely skipped, the byte 1 after it would be taken for a
    // reply tag and replace 4242 with 1.
    writer.stream() << qint8(7) << qint8(1) << qint64(1) << QByteArray("ignored");

    LogCapture warnings("c.mesgs.md", QtWarningMsg);
    const UserMessagesParsed parsed = parse(writer.body(), "com.zorvek.imagemessage",
                                            {{"https://files/1", 10}, {QByteArray(), 20}, {"https://files/3", 30}});
    EXPECT_EQ(parsed.info.text, QStringLiteral("hello"));
    EXPECT_EQ(parsed.info.replyMessageId, 4242);
    EXPECT_EQ(parsed.info.replyMessageSenderHash, QByteArray("reply-hash"));
    EXPECT_EQ(parsed.content.originalFileName, QStringLiteral("holiday.jpg"));
    ASSERT_EQ(parsed.content.resizes.size(), 2);
    EXPECT_EQ(parsed.content.resizes[0].width, 100);
    // A sender's name loses its directories, with both kinds of slash as separators: a/b\big.jpg
    // below becomes big.jpg.
    EXPECT_EQ(parsed.content.resizes[0].path, QStringLiteral("small.jpg"));
    EXPECT_EQ(parsed.content.resizes[0].downloadUrl, QByteArray("https://files/1"));
    EXPECT_EQ(parsed.content.resizes[0].downloadSize, 10);
    EXPECT_EQ(parsed.content.resizes[1].height, 800);
    EXPECT_EQ(parsed.content.resizes[1].format, 2);
    EXPECT_EQ(parsed.content.resizes[1].path, QStringLiteral("big.jpg"));
    EXPECT_EQ(parsed.content.resizes[1].state, 0);
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QStringLiteral("Unknown message service data type: 7")))
        << warnings.lines().first().toStdString();
}

TEST_F(UserMessagesModelReceivingTest, AMentionOfTheAccountSetsMentioned)
{
    start();
    // begin 0 and end 3 cover the first three characters, "@me" or "@pe". The contact is named by
    // its hash in hex; the contactId checked below is added by the parser.
    const auto entities = [](const QByteArray& hash) {
        return "{\"entities\":[{\"begin\":0,\"end\":3,\"mention\":{\"contactHash\":\"" + hash.toHex() +
               "\"},\"type\":\"Mention\"}],\"version\":1}";
    };
    UserMessagesBodyWriter mine("@me hi");
    mine.stream() << qint8(3) << entities(myHash());
    const UserMessagesParsed own = parse(mine.body(), "com.zorvek.textmessage");
    EXPECT_TRUE(own.info.mentioned);
    EXPECT_TRUE(own.info.textEntities.contains("\"contactId\":1")) << own.info.textEntities.constData();

    // The same entity with another contact's hash: a mention alone does not set the flag.
    UserMessagesBodyWriter theirs("@pe hi");
    theirs.stream() << qint8(3) << entities(peerHash());
    EXPECT_FALSE(parse(theirs.body(), "com.zorvek.textmessage").info.mentioned);
}

// Four seeds of 300 rounds give 1200 bodies of 0 to 199 random bytes. The seeds are fixed and
// std::mt19937 yields the same numbers everywhere, so a failing body can be made again.
TEST_F(UserMessagesModelReceivingTest, RandomBodiesNeverBreakTheParser)
{
    start();
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        for (int round = 0; round < 300; ++round) {
            QByteArray body(static_cast<int>(random() % 200), '\0');
            for (char& c : body)
                c = static_cast<char>(random());
            // Mostly well-formed beginnings, so that the tags are reached.
            if (round % 2 == 0) {
                body[0] = 'x';
                body[1] = '\0';
                // 0 to 3 takes in the three tags written in the tests above, so the random bytes
                // after it are read as their counts, lengths and fields.
                body[2] = static_cast<char>(random() % 4);
            }
            const UserMessagesParsed parsed = parse(body, "com.zorvek.imagemessage", {{"u", 1}, {"v", 2}});
            // A copy is kept only with a file pair at its position, so two pairs bound the list
            // whatever count the body announces.
            EXPECT_LE(parsed.content.resizes.size(), 2);
        }
    }
}

TEST(UserMessagesModelCreationTime, MillisecondsUntil2099ThenMicroseconds)
{
    // 4070908800000 is the start of 2099 in milliseconds. From there on the number is read as
    // microseconds: 4070908.8 seconds, which is 47 days and 02:48:28.8 after the epoch.
    EXPECT_EQ(UserMessagesModel::creationTime(4070908800000ULL),
              QDateTime::fromString(QStringLiteral("1970-02-17T02:48:28.800Z"), Qt::ISODateWithMs));
    // One less is still read as milliseconds, the last one of 2098.
    EXPECT_EQ(UserMessagesModel::creationTime(4070908799999ULL),
              QDateTime::fromString(QStringLiteral("2098-12-31T23:59:59.999Z"), Qt::ISODateWithMs));
    // The odd 123 microseconds are cut off.
    EXPECT_EQ(UserMessagesModel::creationTime(1600000000000123ULL).toMSecsSinceEpoch(), 1600000000000LL);
}

TEST(UserMessagesModelSenderFileName, OnlyASafeLastComponentRemains)
{
    struct Case
    {
        QString name;
        QString safe;
    };
    // The name is tested for being empty after the unwanted characters are gone: a lone line feed
    // or direction override ends as "file", just as the empty last component of "dir/" does.
    const Case cases[] = {
        {QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        {QStringLiteral("../../x"), QStringLiteral("x")},
        {QStringLiteral("a/b"), QStringLiteral("b")},
        {QStringLiteral("c:\\dir\\evil.exe"), QStringLiteral("evil.exe")},
        {QStringLiteral("dir/"), QStringLiteral("file")},
        {QStringLiteral(".."), QStringLiteral("file")},
        {QStringLiteral("."), QStringLiteral("file")},
        {QString(), QStringLiteral("file")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("a\nb\tc\x7F.txt"), QStringLiteral("abc.txt")},
        {QStringLiteral("\n"), QStringLiteral("file")},
        // Direction overrides, embeddings and isolates would show
        // "invoice\u202Efdp.exe" as "invoiceexe.pdf".
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De.txt"), QStringLiteral("abcde.txt")},
        {QStringLiteral("a\u2066b\u2067c\u2068d\u2069.txt"), QStringLiteral("abcd.txt")},
        {QStringLiteral("\u202E"), QStringLiteral("file")},
        // Letters of either direction and the joiners of emoji stay.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt")},
        {QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png"),
         QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoreApi::safeSenderFileName(c.name), c.safe) << c.name.toStdString();

    // This letter takes two bytes in UTF-8, so the name has 600 bytes and 5 more for ".jpeg". Of
    // the 255 allowed, 250 are left for the stem, which is 125 letters.
    const QString longName = QString(300, QChar(0x00E9)) + QStringLiteral(".jpeg");
    const QString shortened = CoreApi::safeSenderFileName(longName);
    EXPECT_LE(shortened.toUtf8().size(), 255);
    // Guards against cutting more than needed: two-byte letters can leave at most one byte unused.
    EXPECT_GE(shortened.toUtf8().size(), 254);
    EXPECT_TRUE(shortened.endsWith(QStringLiteral(".jpeg")));
    // The emoji needs two UTF-16 units and the constructor repeats one, so a placeholder is
    // repeated and then replaced. The result is 100 emoji of four bytes, 400 in all.
    const QString emoji = QString(100, QChar(0xD83D)).replace(QChar(0xD83D), QString::fromUtf8("\xF0\x9F\x98\x80"));
    const QString cut = CoreApi::safeSenderFileName(emoji);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // A cut inside an emoji would leave a length that is no multiple of 4. At most 252 bytes fit,
    // 63 emoji.
    EXPECT_EQ(cut.toUtf8().size() % 4, 0);
}

// The account's own message from another device is kept only when it came as
// this client sends its kind to its chat: a text or sticker in the clear to an
// unencrypted group, a file there and everything elsewhere encrypted. Another
// member's message is kept either way.
TEST_F(UserMessagesModelReceivingTest, AnOwnMessageIsKeptWhenItCameAsItsChatSends)
{
    // Chat 4 goes into the storage's table and into chatInfo_ under the same ids, since both are
    // asked about it.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 901)")));
    // With flag5 set, the cases expect texts and stickers here in the clear. Chat 2, 900 on the
    // server, is the encrypted group.
    chatInfo_->addChat(4, 1, 901).flag5 = true;
    chatInfo_->chats[4].membersHashes = {peerHash(), myHash()};
    UserMessagesModel& model = start();
    const QByteArray text = "com.zorvek.textmessage";
    const QByteArray sticker = "com.zorvek.stickermessage";
    const QByteArray image = "com.zorvek.imagemessage";
    const QByteArray file = "com.zorvek.filemessage";
    const QByteArray voice = "com.zorvek.voicemessage";
    struct Case
    {
        QByteArray sender;
        qint64 chatIdOnServer;
        QByteArray type;
        bool plain;
        bool kept;
    };
    // The own rows for 901 come in pairs that differ in plain only, one kept and one dropped. The
    // last row is the counterpart: a plain voice message would be dropped as an own one but is
    // kept from the peer.
    const Case cases[] = {
        {myHash(), 901, text, true, true},     {myHash(), 901, text, false, false},
        {myHash(), 900, text, true, false},    {myHash(), 900, text, false, true},
        {myHash(), 901, sticker, true, true},  {myHash(), 901, sticker, false, false},
        {myHash(), 901, image, false, true},   {myHash(), 901, image, true, false},
        {myHash(), 901, file, false, true},    {myHash(), 901, file, true, false},
        {myHash(), 901, voice, false, true},   {myHash(), 901, voice, true, false},
        {myHash(), 900, image, false, true},   {myHash(), 900, file, true, false},
        {peerHash(), 901, text, true, true},   {peerHash(), 900, text, false, true},
        {peerHash(), 901, image, false, true}, {peerHash(), 901, voice, true, true},
    };
    // Each case gets its own id, 61 to 78, so a lookup cannot find the message of an earlier one.
    qint64 senderMessageId = 60;
    for (const Case& c : cases) {
        const CoreApi::ApiV2::DownloadedMessage message =
            userMessagesGroupMessage(c.sender, ++senderMessageId, c.chatIdOnServer, c.plain, c.type);
        // Checks the test's own form first: with a wrong mask or field order, a message could be
        // dropped for another reason than the rule tested.
        ASSERT_EQ(message.attributes.text, QByteArray("hi", 3));
        ASSERT_EQ(message.attributes.mimeType, c.type);
        bool stored = false;
        model.chatMessageReceived(message, true, &stored);
        const MessagePtr found = model.findMessageBySender(c.sender, senderMessageId);
        EXPECT_EQ(stored, c.kept) << senderMessageId;
        EXPECT_EQ(bool(found), c.kept) << senderMessageId;
        if (found) {
            EXPECT_EQ(found->chatId, c.chatIdOnServer == 901 ? 4 : 2);
            // 2 is an own message that came from another device, 0 one from another member.
            EXPECT_EQ(found->type, c.sender == myHash() ? 2 : 0);
            EXPECT_EQ(found->text, QStringLiteral("hi"));
            EXPECT_EQ(found->content.fileMimeType, c.type) << senderMessageId;
            if (CoreApi::ApiV2::isFileMessageType(c.type)) {
                EXPECT_EQ(found->content.contentFileName, QStringLiteral("notes.bin")) << senderMessageId;
            }
        }
    }
}

// The account's own one-to-one message from another device belongs to the
// single chat of the one receiver that is not the account: its sender lists
// the chat's members and its own hash. A list that names no one else, or two
// others, finds no chat and the message is dropped.
TEST_F(UserMessagesModelReceivingTest, AnOwnOneToOneMessageGoesToTheChatOfItsOneOtherReceiver)
{
    UserMessagesModel& model = start();
    const QByteArray other = QByteArrayLiteral("other-hash");
    struct Case
    {
        QList<QByteArray> receivers;
        bool kept;
    };
    // Repeated hashes count once and the account's own does not count: peer, peer, me leaves one
    // receiver, me alone leaves none, and peer, other, me leaves two.
    const Case cases[] = {
        {{peerHash()}, true},
        {{peerHash(), myHash()}, true},
        {{myHash(), peerHash(), myHash()}, true},
        {{peerHash(), peerHash(), myHash()}, true},
        {{myHash()}, false},
        {{}, false},
        {{peerHash(), other, myHash()}, false},
    };
    qint64 senderMessageId = 80;
    for (const Case& c : cases) {
        // Server chat id 0 names no chat, so the chat has to be found from the receivers.
        CoreApi::ApiV2::DownloadedMessage message = userMessagesGroupMessage(myHash(), ++senderMessageId, 0, false);
        message.receivers = c.receivers;
        bool stored = false;
        model.chatMessageReceived(message, true, &stored);
        EXPECT_EQ(stored, c.kept) << senderMessageId;
        const MessagePtr found = model.findMessageBySender(myHash(), senderMessageId);
        ASSERT_EQ(bool(found), c.kept) << senderMessageId;
        if (found) {
            EXPECT_EQ(found->type, 2);
            EXPECT_EQ(found->chatId, chatInfo_->findSingleChatIdByLoginHash(peerHash())) << senderMessageId;
        }
    }
    // The dropped message to two others has not created a chat with the second one.
    EXPECT_EQ(chatInfo_->findSingleChatIdByLoginHash(other), 0);
}
