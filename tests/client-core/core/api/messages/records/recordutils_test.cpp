/*
 * Checks the helpers that turn chat property bits, message type names, credentials, link previews
 * and file lists into records and back. Most tests run a table of inputs against expected values.
 * The preview and file list tests build the stored bytes by hand with RecordBytes, so a layout
 * mistake made the same way in writer and reader still shows. The file list tests also feed
 * damaged input, and the hash test compares against reference values from a shared data file.
 */
#include "core/api/messages/records/chatproperties.h"
#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagetypeidentifiers.h"
#include "messenger/dataserializer.h"
#include "messenger/recordserialization.h"
#include "recordbytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <random>
#include <vector>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// The chat record fields the decoding fills.
struct ChatRecordFixture
{
    // decodeChatPropertiesBits accepts this local struct, so it is a template that goes by member
    // names; renaming a member here breaks the build.
    ChatProperties properties;
    bool hidden = false;
    // No case expects -1, so a decoding that leaves the type unset fails the test.
    int type = -1;
};

// Takes indexes into flags, not bit masks. An index past the end of the array is not checked.
ChatProperties propertiesWith(std::initializer_list<int> flags)
{
    ChatProperties p;
    for (int f : flags)
        p.flags[static_cast<size_t>(f)] = true;
    return p;
}

}  // namespace

TEST(ChatPropertiesTest, FlagsAndBits)
{
    // Each row is checked in both directions, from flags to bits and back.
    struct Case
    {
        ChatProperties properties;
        quint32 bits;
    };
    ChatProperties all;
    all.flags.fill(true);
    // Indexes up to 10 map to the bit of the same number, but index 11 maps to bit 12. With all
    // flags set that makes 0x07FF + 0x1000 = 0x17FF.
    const Case cases[] = {
        {ChatProperties(), 0x0000},      {propertiesWith({0}), 0x0001},  {propertiesWith({1}), 0x0002},
        {propertiesWith({9}), 0x0200},   {propertiesWith({10}), 0x0400}, {propertiesWith({9, 10}), 0x0600},
        {propertiesWith({11}), 0x1000},  {all, 0x17FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(c.properties.toBits(), c.bits);
        EXPECT_EQ(ChatProperties::fromBits(c.bits), c.properties);
    }
    // Bit 11 belongs to no flag, so on its own it decodes to the default properties. The decoding
    // test below shows that it carries the hidden state instead.
    EXPECT_EQ(ChatProperties::fromBits(0x800), ChatProperties());
    // Bits without a flag are dropped, so a full mask equals the properties with all flags set.
    EXPECT_EQ(ChatProperties::fromBits(0xFFFFFFFF), all);
}

TEST(ChatPropertiesTest, DecodingSetsTypeAndHiddenFlag)
{
    struct Case
    {
        quint32 bits;
        int type;
        bool hidden;
    };
    // Bit 1 gives type 3 even when bit 10 is set too (0x402). Without bit 1, bits 9 and 10
    // together give 2, bit 9 alone gives 0 and neither gives 1. Bit 11 sets hidden and leaves the
    // type alone: 0xA00 is 0x800 + 0x200, so hidden with type 0.
    const Case cases[] = {
        {0x402, 3, false}, {0x600, 2, false}, {0x200, 0, false}, {0x000, 1, false},
        {0x002, 3, false}, {0x800, 1, true},  {0xA00, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // A new record for each row keeps the result of one row from passing for that of the next.
        ChatRecordFixture chat;
        decodeChatPropertiesBits(chat, c.bits);
        EXPECT_EQ(chat.type, c.type);
        EXPECT_EQ(chat.hidden, c.hidden);
        EXPECT_EQ(chat.properties, ChatProperties::fromBits(c.bits));
    }
}

TEST(MessageTypeTest, FileTypesAreAllButTheNamedOnes)
{
    // The service name is matched as a case-sensitive prefix, so "serviceanything" is no file
    // while "Service.editmessage" is one. The text message name must match as a whole, so
    // "textmessage2" counts as a file. An empty type is not a file.
    const struct
    {
        const char* type;
        bool file;
    } cases[] = {
        {"", false},
        {"com.zorvek.textmessage", false},
        {"com.zorvek.textmessagewithpreview", false},
        {"com.zorvek.minibubble", false},
        {"com.zorvek.stickermessage", false},
        {"com.zorvek.contactmessage", false},
        {"com.zorvek.removedmessage", false},
        {"com.zorvek.service", false},
        {"com.zorvek.service.editmessage.v2", false},
        {"com.zorvek.serviceanything", false},
        {"com.zorvek.Service.editmessage", true},
        {"com.zorvek.imagemessage", true},
        {"com.zorvek.textmessage2", true},
        {"application/pdf", true},
    };
    // The QByteArray and QString overloads have to agree on every row.
    for (const auto& c : cases) {
        EXPECT_EQ(isFileMessageType(QByteArray(c.type)), c.file) << c.type;
        EXPECT_EQ(isFileMessageType(QString::fromLatin1(c.type)), c.file) << c.type;
    }
}

TEST(CredentialChecksTest, DisplayNameLengthAndCredentialKinds)
{
    EXPECT_FALSE(isValidDisplayNameLength(QString()));
    EXPECT_TRUE(isValidDisplayNameLength(QStringLiteral("a")));
    // Fifty units is the longest name accepted and 51 the first refused; the shortest is one unit.
    EXPECT_TRUE(isValidDisplayNameLength(QString(50, QLatin1Char('a'))));
    EXPECT_FALSE(isValidDisplayNameLength(QString(51, QLatin1Char('a'))));
    // Units, not characters: 26 characters outside the basic plane are 52 units.
    QString astral;
    for (int i = 0; i < 26; ++i)
        astral += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_EQ(astral.size(), 52);
    EXPECT_FALSE(isValidDisplayNameLength(astral));

    // In these samples an address or a phone number is not also a login, and an empty string is
    // not a login either.
    EXPECT_TRUE(isEmailCredential(QStringLiteral("ann@example.org")));
    EXPECT_FALSE(isLoginCredential(QStringLiteral("ann@example.org")));
    EXPECT_TRUE(isPhoneCredential(QStringLiteral("+4915112345678")));
    EXPECT_FALSE(isLoginCredential(QStringLiteral("+4915112345678")));
    EXPECT_TRUE(isLoginCredential(QStringLiteral("ann_smith")));
    EXPECT_FALSE(isEmailCredential(QStringLiteral("ann_smith")));
    EXPECT_FALSE(isLoginCredential(QString()));
}

TEST(PreviewFormTest, FieldOrderAndRoundTrip)
{
    MessagePreviewInfo preview;
    preview.url = QStringLiteral("https://ü.example/a");
    preview.normalizedUrl = QStringLiteral("https://xn--tda.example/a");
    preview.title = QStringLiteral("Grüße");
    preview.scaledImage = "img";
    preview.imageWidth = 640;
    // The largest unsigned value shows that the height keeps its 32 bits; in the expected bytes it
    // appears as i32(-1).
    preview.imageHeight = 0xFFFFFFFF;
    preview.extraValue = 7;
    preview.imageUrl = QStringLiteral("https://i");
    preview.description = QStringLiteral("descr");
    // The valid mark is not part of the stored form. It is set here so that the check after
    // reading can show it stays false.
    preview.valid = true;
    preview.sign = "sig";

    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        // The version is pinned on both sides so that the encoding does not depend on the default
        // of the Qt in use.
        s.setVersion(16);
        writePreviewData(s, preview);
    }
    RecordBytes expected;
    // Text is stored as UTF-8 byte arrays, not as UTF-16 strings. The first URL has 19 characters,
    // but its "ü" takes two bytes, so its length field says 20.
    expected.bytes(preview.url.toUtf8()).bytes(preview.normalizedUrl.toUtf8()).bytes(preview.title.toUtf8());
    // Here the description comes before the image URL, and the image bytes follow the three
    // numbers. Moving a field breaks the reading of forms already stored.
    expected.bytes("descr").bytes("https://i").i32(640).i32(-1).i32(7).bytes("img").bytes("sig");
    EXPECT_EQ(bytes.toHex(), expected.data().toHex());

    QDataStream in(bytes);
    in.setVersion(16);
    MessagePreviewInfo read;
    ASSERT_TRUE(readPreviewData(in, read));
    EXPECT_EQ(read.url, preview.url);
    EXPECT_EQ(read.normalizedUrl, preview.normalizedUrl);
    EXPECT_EQ(read.title, preview.title);
    EXPECT_EQ(read.description, preview.description);
    EXPECT_EQ(read.imageUrl, preview.imageUrl);
    EXPECT_EQ(read.imageWidth, 640u);
    EXPECT_EQ(read.imageHeight, 0xFFFFFFFFu);
    EXPECT_EQ(read.extraValue, 7u);
    EXPECT_EQ(read.scaledImage, "img");
    EXPECT_EQ(read.sign, "sig");
    EXPECT_FALSE(read.valid);

    // A truncated form leaves the record as it was.
    QDataStream cut(bytes.left(bytes.size() - 2));
    // The cut falls into the last field: its length says 3 and one byte is left. The title is
    // still whole in the input, yet it must not reach the record when the read fails.
    MessagePreviewInfo kept;
    kept.title = QStringLiteral("old");
    EXPECT_FALSE(readPreviewData(cut, kept));
    EXPECT_EQ(kept.title, QStringLiteral("old"));
}

namespace {

// Serialises one file record the way a list entry holds it. The file id is derived from the URL,
// so a test can tell which record it got back.
QByteArray fileRecordBytes(const QByteArray& url, qint64 size)
{
    Messenger::FileData_v1 file;
    file.fileId = "id-" + url;
    file.url = url;
    file.size = size;
    const auto serializer = Messenger::DataSerializer::create(Messenger::DataSerializer::BinaryStream);
    serializer->reset();
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns one.
    EXPECT_TRUE(Messenger::writeSerializedData(*serializer, nullptr, file));
    // The constructor copies the bytes, so the result outlives the serializer and its buffer.
    return QByteArray(serializer->data(), serializer->size());
}

}  // namespace

TEST(FileDataListTest, UndecodableRecordsCountAsDefaultFilesAndTheListEndsAtAShortArray)
{
    RecordBytes list;
    // The count promises four entries: a good record, one that cannot be decoded, another good
    // one, and a length with nothing behind it.
    list.i32(4).bytes(fileRecordBytes("u1", 10)).bytes("garbage").bytes(fileRecordBytes("u2", 20));
    list.i32(100);  // the fourth array claims more bytes than remain
    QDataStream in(list.data());
    in.setVersion(16);
    const QList<Messenger::FileData_v1> files = readFileDataList(in);
    // Ending early at the short array does not show in the stream status, so callers cannot tell a
    // cut list from a whole one by it.
    EXPECT_EQ(in.status(), QDataStream::Ok);
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].url, "u1");
    EXPECT_EQ(files[0].size, 10);
    EXPECT_EQ(files[0].fileId, "id-u1");
    // The garbage entry keeps its place as a default record, so the records after it do not shift
    // position.
    EXPECT_TRUE(files[1].url.isEmpty());
    EXPECT_EQ(files[1].size, 0);
    EXPECT_EQ(files[2].url, "u2");
    EXPECT_EQ(files[2].size, 20);
}

TEST(FileDataListTest, RandomBytesNeverCrash)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(104);
    RecordBytes seed;
    seed.i32(2).bytes(fileRecordBytes("a", 1)).bytes(fileRecordBytes("b", 2));
    for (int round = 0; round < 2000; ++round) {
        // Each round damages a fresh copy, so changes do not pile up and most of the form stays
        // readable. The three positions may coincide.
        QByteArray bytes = seed.data();
        for (int i = 0; i < 3; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        QDataStream in(bytes);
        const QList<Messenger::FileData_v1> files = readFileDataList(in);
        // An entry takes at least the four bytes of its length, so a damaged count cannot yield
        // more files than this.
        EXPECT_LE(files.size(), bytes.size() / 4);
    }
}

TEST(PositiveCityHashTest, TopBitClearedFromReferenceValues)
{
    // The directory is a string literal macro that the build has to define.
    QFile file(QStringLiteral(ZORVEK_SHARED_DIR "/testdata/cityhash-1.1.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing " << file.fileName().toStdString();
    int checked = 0;
    int withTopBit = 0;
    while (!file.atEnd()) {
        // A data line holds the input length in decimal and the hash in hexadecimal, split by a
        // tab. Blank lines and lines starting with # are skipped.
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList fields = line.split('\t');
        ASSERT_GE(fields.size(), 2);
        const int n = fields[0].toInt();
        // The file lists lengths, not inputs, so the input is rebuilt by the formula its hashes
        // depend on. For n = 3 the bytes are 3, 34 and 65.
        QByteArray input(n, '\0');
        for (int k = 0; k < n; ++k)
            input[k] = static_cast<char>((k * 31 + n) % 256);
        const quint64 reference = fields[1].toULongLong(nullptr, 16);
        if (reference >> 63)
            ++withTopBit;
        const qint64 hash = positiveCityHash64(input);
        EXPECT_GE(hash, 0) << n;
        // Clearing the top bit is the sole change allowed: a reference of 0x8000000000000005 would
        // have to give 5.
        EXPECT_EQ(static_cast<quint64>(hash), reference & 0x7FFFFFFFFFFFFFFFull) << n;
        ++checked;
    }
    // Guards against a file that opens but holds few or no values. The second count makes sure
    // that some references had a top bit to clear.
    EXPECT_GT(checked, 80);
    EXPECT_GT(withTopBit, 0);
}
