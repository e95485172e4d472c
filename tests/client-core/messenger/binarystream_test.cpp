#include "allkindsdata.h"

#include "messenger/encryptheaderdata_v1.h"
#include "messenger/filedata_v1.h"
#include "messenger/qdatastreamdeserializer.h"
#include "messenger/qdatastreamserializer.h"
#include "messenger/recordserialization.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Messenger;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

template <typename Write>
QByteArray written(Write write)
{
    QDataStreamSerializer serializer;
    serializer.reset();
    EXPECT_TRUE(write(serializer));
    return serializer.toByteArray();
}

EncryptHeaderData header(const QByteArray& hash, std::optional<QByteArray> data)
{
    EncryptHeaderData record;
    record.hash = hash;
    record.data = data;
    return record;
}

FileList oneFile()
{
    FileData file;
    file.fileId = "f";
    file.size = 10;
    return {file};
}

// The Part's own layouts, byte for byte.
struct Golden {
    const char* name;
    std::function<bool(DataSerializer&)> write;
    const char* bytes;
};

const Golden kGolden[] = {
    {"header with data",
     [](DataSerializer& s) { return writeSerializedData(s, nullptr, header("ab", QByteArray("x"))); },
     "7B 00000001 00000002 6162 1C 00000001 78 7D"},
    {"header without data",
     [](DataSerializer& s) { return writeSerializedData(s, nullptr, header("ab", std::nullopt)); },
     "7B 00000001 00000002 6162 1E 7D"},
    {"optional file list",
     [](DataSerializer& s) { return writeOptional(s, "fileList", std::optional<FileList>(oneFile())); },
     "1C 7B 0001 7B 00000001 00000001 66 FFFFFFFF 000000000000000A 7B 0000 7D 7D 7D"},
    {"empty optional file list",
     [](DataSerializer& s) { return writeOptional(s, "fileList", std::optional<FileList>()); }, "1E"},
    {"empty list", [](DataSerializer& s) { return writeSerializedDataList(s, "fileList", FileList()); }, "7B 0000 7D"},
    {"error value",
     [](DataSerializer& s) { return writeErrorValue(s, "result", Error(6, 404, "Not found")); },
     "7B 00000006 00000194 00000009 4E6F7420666F756E64 7D"},
    {"byte-array list", [](DataSerializer& s) { return writeByteArrayList(s, "l", {"a", QByteArray()}); },
     "7B 0002 00000001 61 FFFFFFFF 7D"},
    {"header data present but empty",
     [](DataSerializer& s) { return writeSerializedData(s, nullptr, header("", QByteArray(""))); },
     "7B 00000001 00000000 1C 00000000 7D"},
};

}  // namespace

TEST(BinaryStreamTest, WritesTheGoldenLayouts)
{
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(written(g.write).toHex(' '), hex(g.bytes).toHex(' '));
    }
    EXPECT_EQ(written(kGolden[0].write).size(), 18);
    EXPECT_EQ(written(kGolden[1].write).size(), 13);
}

TEST(BinaryStreamTest, ReadsTheGoldenLayouts)
{
    const QByteArray withData = hex(kGolden[0].bytes);
    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(withData.constData(), withData.size()));
    EncryptHeaderData record;
    ASSERT_TRUE(readSerializedData(reader, nullptr, record));
    EXPECT_EQ(record.hash, QByteArray("ab"));
    ASSERT_TRUE(record.data.has_value());
    EXPECT_EQ(*record.data, QByteArray("x"));

    const QByteArray withoutData = hex(kGolden[1].bytes);
    ASSERT_TRUE(reader.setData(withoutData.constData(), withoutData.size()));
    EncryptHeaderData empty;
    empty.data = QByteArray("stale");
    ASSERT_TRUE(readSerializedData(reader, nullptr, empty));
    EXPECT_FALSE(empty.data.has_value());

    const QByteArray list = hex(kGolden[2].bytes);
    ASSERT_TRUE(reader.setData(list.constData(), list.size()));
    std::optional<FileList> files;
    ASSERT_TRUE(readOptional(reader, "fileList", files));
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->at(0).fileId, QByteArray("f"));
    EXPECT_TRUE(files->at(0).url.isNull());
    EXPECT_EQ(files->at(0).size, 10);
    EXPECT_TRUE(files->at(0).metaData.isEmpty());
}

TEST(BinaryStreamTest, ScalarsAreBigEndianAndMarkersAreSingleBytes)
{
    const QByteArray bytes = written([](DataSerializer& s) {
        return s.beginObject("o") && s.writeInt8("a", -2) && s.writeUInt8("b", 0xAB) && s.writeInt16("c", -2)
            && s.writeUInt16("d", 0x1234) && s.writeInt32("e", -2) && s.writeUInt32("f", 0x01020304u)
            && s.writeInt64("g", -2) && s.writeUInt64("h", 0x0102030405060708ull) && s.writeBool("i", true)
            && s.writeBool("j", false) && s.writeNull("k") && s.writeNotNull() && s.writeBytes("l", "yz", 2)
            && s.endObject();
    });
    EXPECT_EQ(bytes.toHex(' '), hex("7B FE AB FFFE 1234 FFFFFFFE 01020304 FFFFFFFFFFFFFFFE 0102030405060708 01 00 "
                                    "1E 1C 00000002 797A 7D")
                                    .toHex(' '));

    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
    qint8 a = 0;
    quint8 b = 0;
    qint16 c = 0;
    quint16 d = 0;
    qint32 e = 0;
    quint32 f = 0;
    qint64 g = 0;
    quint64 h = 0;
    bool i = false, j = true, k = false, notNull = true;
    QByteArray l;
    ASSERT_TRUE(reader.beginObject("o") && reader.readInt8("a", a) && reader.readUInt8("b", b)
                && reader.readInt16("c", c) && reader.readUInt16("d", d) && reader.readInt32("e", e)
                && reader.readUInt32("f", f) && reader.readInt64("g", g) && reader.readUInt64("h", h)
                && reader.readBool("i", i) && reader.readBool("j", j) && reader.readNull("k", k)
                && reader.readNull("l", notNull) && reader.readByteArray("l", l) && reader.endObject());
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(c, -2);
    EXPECT_EQ(d, 0x1234);
    EXPECT_EQ(e, -2);
    EXPECT_EQ(f, 0x01020304u);
    EXPECT_EQ(g, -2);
    EXPECT_EQ(h, 0x0102030405060708ull);
    EXPECT_TRUE(i);
    EXPECT_FALSE(j);
    EXPECT_TRUE(k);
    EXPECT_FALSE(notNull);
    EXPECT_EQ(l, QByteArray("yz"));
}

TEST(BinaryStreamTest, NullAndEmptyByteArraysDiffer)
{
    const QByteArray bytes = written([](DataSerializer& s) {
        return s.writeByteArray("a", QByteArray()) && s.writeByteArray("b", QByteArray(""));
    });
    EXPECT_EQ(bytes, hex("FFFFFFFF 00000000"));

    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
    QByteArray a("x"), b;
    ASSERT_TRUE(reader.readByteArray("a", a));
    ASSERT_TRUE(reader.readByteArray("b", b));
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_TRUE(b.isEmpty());
}

TEST(BinaryStreamTest, BadInputFailsCleanly)
{
    struct Case {
        const char* name;
        const char* bytes;
    };
    // Each starts as a valid EncryptHeaderData with data and is then broken.
    const Case cases[] = {
        {"last byte missing", "7B 00000001 00000002 6162 1C 00000001 78"},
        {"truncated inside a value", "7B 00000001 00000002 61"},
        {"truncated inside a length", "7B 00000001 0000"},
        {"truncated inside the version", "7B 0000"},
        {"bad begin marker", "7C 00000001 00000002 6162 1C 00000001 78 7D"},
        {"bad end marker", "7B 00000001 00000002 6162 1C 00000001 78 7E"},
        {"bad optional marker", "7B 00000001 00000002 6162 7B 00000001 78 7D"},
        {"length beyond the input", "7B 00000001 7FFFFFF0 6162 1C 00000001 78 7D"},
        {"length just past the input", "7B 00000001 00000002 6162 1C 00000003 78 7D"},
        {"huge length just below null", "7B 00000001 FFFFFFFE 6162 1E 7D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = hex(c.bytes);
        QDataStreamDeserializer reader;
        ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
        EncryptHeaderData record;
        EXPECT_FALSE(readSerializedData(reader, nullptr, record));
        // The stream stays failed: nothing after the fault reads.
        quint8 byte = 0;
        EXPECT_FALSE(reader.readUInt8("next", byte));
    }
}

TEST(BinaryStreamTest, ListCountBeyondTheItemsFailsAndKeepsTheItemsRead)
{
    // "count" 2, one item, then the end of the input.
    const QByteArray bytes = hex("7B 0002 7B 00000001 00000001 66 FFFFFFFF 000000000000000A 7B 0000 7D 7D");
    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
    FileList files;
    EXPECT_FALSE(readSerializedDataList(reader, "fileList", files));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).fileId, QByteArray("f"));

    // The largest count with no items behind it.
    const QByteArray huge = hex("7B FFFF 7D");
    ASSERT_TRUE(reader.setData(huge.constData(), huge.size()));
    EXPECT_FALSE(readSerializedDataList(reader, "fileList", files));
    EXPECT_TRUE(files.isEmpty());
}

TEST(BinaryStreamTest, ReaderRejectsEmptyInputAndNonMarkers)
{
    QDataStreamDeserializer reader;
    EXPECT_FALSE(reader.setData(nullptr, 3));
    EXPECT_FALSE(reader.setData("", 0));

    const QByteArray brace = hex("7B");
    ASSERT_TRUE(reader.setData(brace.constData(), brace.size()));
    bool isNull = false;
    EXPECT_FALSE(reader.readNull("x", isNull));
}

TEST(BinaryStreamTest, EveryKindRoundTrips)
{
    AllKindsData_v1 record;
    record.i64 = -5;
    record.u64 = 0xFFFFFFFFFFFFFFFFull;
    record.i32 = -7;
    record.u32 = 0xFFFFFFFFu;
    record.flag = true;
    record.bytes = QByteArray("\x00\xFF\x7B", 3);
    record.id = ServiceMessageId(0x11, 0x22);
    record.result = Error(6, 404, "Not found");
    record.result.setDetails("never travels");
    record.users = {"u1", QByteArray(), ""};
    record.headers = {{"Content-Type", "text/plain"}};
    record.files = oneFile();
    record.files[0].metaData = {{"k", "image/png", "v"}};
    record.header = header("h", QByteArray("d"));
    record.optBytes = QByteArray("");
    record.optId = ServiceMessageId();
    record.optHeaders = QList<HttpHeader>();
    record.optFiles = oneFile();

    const QByteArray bytes = written([&](DataSerializer& s) { return writeSerializedData(s, nullptr, record); });
    QDataStreamDeserializer reader;
    ASSERT_TRUE(reader.setData(bytes.constData(), bytes.size()));
    AllKindsData_v1 back;
    ASSERT_TRUE(readSerializedData(reader, nullptr, back));
    EXPECT_EQ(back.i64, record.i64);
    EXPECT_EQ(back.u64, record.u64);
    EXPECT_EQ(back.i32, record.i32);
    EXPECT_EQ(back.u32, record.u32);
    EXPECT_EQ(back.flag, record.flag);
    EXPECT_EQ(back.bytes, record.bytes);
    EXPECT_EQ(back.id, record.id);
    EXPECT_EQ(back.result, record.result);
    EXPECT_EQ(back.result.message(), QByteArray("Not found"));
    EXPECT_TRUE(back.result.details().isEmpty());
    EXPECT_EQ(back.users, record.users);
    EXPECT_TRUE(back.users.at(1).isNull());
    EXPECT_EQ(back.headers, record.headers);
    ASSERT_EQ(back.files.size(), 1);
    EXPECT_EQ(back.files.at(0).metaData, record.files.at(0).metaData);
    EXPECT_EQ(back.header.data, record.header.data);
    ASSERT_TRUE(back.optBytes.has_value());
    EXPECT_FALSE(back.optBytes->isNull());
    EXPECT_EQ(back.optId, record.optId);
    ASSERT_TRUE(back.optHeaders.has_value());
    EXPECT_TRUE(back.optHeaders->isEmpty());
    ASSERT_TRUE(back.optFiles.has_value());
    EXPECT_EQ(back.optFiles->size(), 1);
    EXPECT_FALSE(back.optHeader.has_value());
}
