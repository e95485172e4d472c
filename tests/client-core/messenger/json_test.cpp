/*
 * Runs the stream and document JSON back ends through shared cases, comparing written texts byte
 * for byte and reading texts back into records and single values. The stream reader moves forward
 * through the members, so reads must follow the order of the text; the document reader takes in
 * the whole text first and then finds members by name in the object it has entered. Several tables
 * hold one expected result for both back ends, and the tests on order, arrays, empty input and
 * lookup show where they part.
 */
#include "messenger/encryptheaderdata_v1.h"
#include "messenger/error.h"
#include "messenger/filedata_v1.h"
#include "messenger/jsondeserializer.h"
#include "messenger/jsonserializer.h"
#include "messenger/jsonstreamdeserializer.h"
#include "messenger/jsonstreamserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/valueserialization.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Messenger;

namespace {

const int kJsonTypes[] = {DataSerializer::JsonStream, DataSerializer::JsonDocument};

// Builds one text with a fresh serializer. The callback must return true, but a failure is only
// recorded, so the caller still gets the text written so far and its comparison reports the
// difference as well.
template <typename Write>
QByteArray json(int type, Write write)
{
    auto serializer = DataSerializer::create(type);
    serializer->reset();
    EXPECT_TRUE(write(*serializer));
    // The byte just past the counted size must be zero, so the buffer can also be used as a C
    // string. It is not part of size().
    EXPECT_EQ(serializer->data()[serializer->size()], '\0');
    return serializer->toByteArray();
}

// A refused text is recorded as a failure but the reader is still returned, so this helper suits
// only texts that both back ends accept. Cases where refusal is expected call setData themselves.
std::unique_ptr<DataDeserializer> reader(int type, const QByteArray& text)
{
    auto deserializer = DataDeserializer::create(type);
    EXPECT_TRUE(deserializer->setData(text.constData(), text.size())) << text.constData();
    return deserializer;
}

// A reader of the member "n" through one typed read.
template <typename T>
std::function<bool(DataDeserializer&)> readsMember(bool (DataDeserializer::*read)(const char*, T&))
{
    return [read](DataDeserializer& d) {
        // The value is dropped and only the success of the read is returned. That lets reads of
        // different integer types share one column of a table.
        T value = 0;
        return (d.*read)("n", value);
    };
}

EncryptHeaderData header(std::optional<QByteArray> data)
{
    EncryptHeaderData record;
    record.hash = "ab";
    record.data = data;
    return record;
}

}  // namespace

TEST(JsonTest, WritersProduceTheDocumentedTexts)
{
    FileData file;
    file.fileId = "f";
    file.size = 10;
    struct Case {
        const char* name;
        std::function<bool(DataSerializer&)> write;
        const char* text;
    };
    // A null name writes the root object without a key. A list becomes an object with "count"
    // followed by its elements under their index, so one file gives "count":1 and then "0". An
    // absent optional is written as null and its key stays in the text.
    const Case cases[] = {
        {"header with data", [](DataSerializer& s) { return writeSerializedData(s, nullptr, header(QByteArray("x"))); },
         R"({"__data_version__":1,"hash":"ab","data":"x"})"},
        {"header without data", [](DataSerializer& s) { return writeSerializedData(s, nullptr, header(std::nullopt)); },
         R"({"__data_version__":1,"hash":"ab","data":null})"},
        {"file list member",
         [&](DataSerializer& s) {
             // The chain stops at the first call that returns false, and json() then reports the
             // failed write.
             return s.beginObject(nullptr) && writeOptional(s, "fileList", std::optional<FileList>({file}))
                 && s.endObject();
         },
         R"({"fileList":{"count":1,"0":{"__data_version__":1,"fileId":"f","url":"","size":10,"metaData":{"count":0}}}})"},
        {"success value",
         [](DataSerializer& s) { return s.beginObject(nullptr) && writeErrorValue(s, "result", Error()) && s.endObject(); },
         R"({"result":{"category":0,"code":0,"string":""}})"},
        {"scalars",
         [](DataSerializer& s) {
             // The values sit at or near the limits of their types. The largest unsigned one,
             // 18446744073709551615, has more digits than a double can hold exactly, so it must be
             // written as an integer. writeNotNull leaves no trace in the text: "k":null is
             // followed directly by "l".
             return s.beginObject(nullptr) && s.writeInt8("a", -8) && s.writeUInt8("b", 200) && s.writeInt16("c", -300)
                 && s.writeUInt16("d", 65535) && s.writeInt32("e", std::numeric_limits<qint32>::min())
                 && s.writeUInt32("f", 4294967295u) && s.writeInt64("g", std::numeric_limits<qint64>::min())
                 && s.writeUInt64("h", std::numeric_limits<quint64>::max()) && s.writeBool("i", true)
                 && s.writeBool("j", false) && s.writeNull("k") && s.writeNotNull() && s.writeBytes("l", "m", 1)
                 && s.endObject();
         },
         R"({"a":-8,"b":200,"c":-300,"d":65535,"e":-2147483648,"f":4294967295,"g":-9223372036854775808,)"
         R"("h":18446744073709551615,"i":true,"j":false,"k":null,"l":"m"})"},
    };
    for (int type : kJsonTypes) {
        for (const Case& c : cases)
            EXPECT_EQ(json(type, c.write), QByteArray(c.text)) << c.name << " type " << type;
    }
}

TEST(JsonTest, ByteArraysAreRawBytesWithJsonEscapes)
{
    struct Case {
        QByteArray bytes;
        const char* text;
    };
    const Case cases[] = {
        {QByteArray("\x00\x22", 2), R"({"v":"\u0000\""})"},
        {QByteArray("\n\b\t\f\r\\/", 7), R"({"v":"\n\b\t\f\r\\/"})"},
        {QByteArray("\x01\x1F\x7F", 3), "{\"v\":\"\\u0001\\u001F\x7F\"}"},
        {QByteArray("\x80\xC3\xFF", 3), "{\"v\":\"\x80\xC3\xFF\"}"},
        {QByteArray(), R"({"v":""})"},
        {QByteArray(""), R"({"v":""})"},
    };
    for (int type : kJsonTypes) {
        for (const Case& c : cases) {
            const QByteArray text = json(type, [&](DataSerializer& s) {
                return s.beginObject(nullptr) && s.writeByteArray("v", c.bytes) && s.endObject();
            });
            // The bytes are shown in hex because some are zero or unprintable.
            EXPECT_EQ(text, QByteArray(c.text)) << c.bytes.toHex().constData();
        }
    }
}

TEST(JsonTest, EveryByteValueRoundTripsThroughBothBackEnds)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray pair("\x00\x22", 2);
    for (int type : kJsonTypes) {
        const QByteArray text = json(type, [&](DataSerializer& s) {
            return s.beginObject(nullptr) && s.writeByteArray("all", all) && s.writeByteArray("pair", pair)
                && s.endObject();
        });
        auto d = reader(type, text);
        QByteArray back, backPair;
        ASSERT_TRUE(d->beginObject(nullptr));
        // Read in the order written, as the stream reader requires.
        ASSERT_TRUE(d->readByteArray("all", back));
        ASSERT_TRUE(d->readByteArray("pair", backPair));
        EXPECT_TRUE(d->endObject());
        EXPECT_EQ(back, all) << "type " << type;
        EXPECT_EQ(backPair, pair) << "type " << type;
    }
}

TEST(JsonTest, RecordsReadBackFromTheDocumentedTexts)
{
    for (int type : kJsonTypes) {
        auto d = reader(type, R"({"__data_version__":1,"hash":"ab","data":"x"})");
        EncryptHeaderData record;
        ASSERT_TRUE(readSerializedData(*d, nullptr, record)) << type;
        EXPECT_EQ(record.hash, QByteArray("ab"));
        EXPECT_EQ(record.data, std::optional<QByteArray>("x"));

        d = reader(type, R"({"__data_version__":1,"hash":"ab","data":null})");
        EncryptHeaderData empty;
        ASSERT_TRUE(readSerializedData(*d, nullptr, empty)) << type;
        // A null member reads successfully and leaves the optional empty. That differs from a
        // member that is absent from the text, which makes the record read fail.
        EXPECT_FALSE(empty.data.has_value());

        d = reader(type, R"({"fileList":{"count":1,"0":{"__data_version__":1,"fileId":"f","url":"","size":10,)"
                         R"("metaData":{"count":0}}}})");
        std::optional<FileList> files;
        ASSERT_TRUE(d->beginObject(nullptr));
        ASSERT_TRUE(readOptional(*d, "fileList", files)) << type;
        EXPECT_TRUE(d->endObject());
        ASSERT_TRUE(files.has_value());
        ASSERT_EQ(files->size(), 1);
        EXPECT_EQ(files->at(0).size, 10);
        EXPECT_EQ(files->at(0).url, QByteArray(""));
    }
}

TEST(JsonTest, ReadersDifferOnOrderArraysAndExtraMembers)
{
    struct Case {
        const char* name;
        const char* text;
        bool stream;
        bool document;
    };
    // In the reordered text the stream reader passes over hash and data while looking for the
    // version and cannot go back, whereas an extra plain member in front is merely skipped. Arrays
    // stop it even inside members nobody asks for; the document reader fails only when the array
    // stands where a value is wanted. Text after the root goes unnoticed by the stream reader but
    // makes the document invalid. Kinds are strict in both: 1.0 is no version 1, and a number is
    // no hash.
    const Case cases[] = {
        {"in order", R"({"__data_version__":1,"hash":"ab","data":"x"})", true, true},
        {"reordered", R"({"hash":"ab","data":"x","__data_version__":1})", false, true},
        {"array in an extra trailing member", R"({"__data_version__":1,"hash":"ab","data":"x","more":{"d":[1]}})", false,
         true},
        {"extra plain trailing member", R"({"__data_version__":1,"hash":"ab","data":"x","more":7})", true, true},
        {"extra leading member", R"({"first":"z","__data_version__":1,"hash":"ab","data":"x"})", true, true},
        {"array value", R"({"__data_version__":1,"hash":["a"],"data":"x"})", false, false},
        {"array before", R"({"list":[],"__data_version__":1,"hash":"ab","data":"x"})", false, true},
        {"missing member", R"({"__data_version__":1,"hash":"ab"})", false, false},
        {"version as text", R"({"__data_version__":"1","hash":"ab","data":"x"})", false, false},
        {"version fractional", R"({"__data_version__":1.0,"hash":"ab","data":"x"})", false, false},
        {"hash as number", R"({"__data_version__":1,"hash":5,"data":"x"})", false, false},
        {"text after the root", R"({"__data_version__":1,"hash":"ab","data":"x"} x)", true, false},
        {"root is an array", R"([{"__data_version__":1,"hash":"ab","data":"x"}])", false, false},
        {"truncated", R"({"__data_version__":1,"hash":"ab","da)", false, false},
        {"bytes above 0x7F", "{\"__data_version__\":1,\"hash\":\"\xFF\xFE\",\"data\":\"\x80\"}", true, true},
    };
    for (const Case& c : cases) {
        for (int type : kJsonTypes) {
            auto d = DataDeserializer::create(type);
            const QByteArray text(c.text);
            EncryptHeaderData record;
            // The two steps count as one result, because the back ends may notice the same bad
            // text at different points: on loading it or only when reading.
            const bool ok = d->setData(text.constData(), text.size()) && readSerializedData(*d, nullptr, record);
            EXPECT_EQ(ok, type == DataSerializer::JsonStream ? c.stream : c.document) << c.name << " type " << type;
        }
    }
}

TEST(JsonTest, StreamReaderPassesOverUnknownTrailingObjects)
{
    // A trailing member holding an object: the end-of-object read meets its
    // key, records the error and still succeeds, so newer writers' records read.
    const QByteArray text(R"({"__data_version__":1,"hash":"ab","data":"x","newer":{"a":1}})");
    JsonStreamDeserializer d;
    ASSERT_TRUE(d.setData(text.constData(), text.size()));
    EncryptHeaderData record;
    // The tolerance covers objects but not arrays: a trailing member holding {"d":[1]} makes the
    // same read fail in the table above.
    EXPECT_TRUE(readSerializedData(d, nullptr, record));
    EXPECT_EQ(record.data, std::optional<QByteArray>("x"));
}

TEST(JsonTest, IntegerReadsCheckKindAndRange)
{
    struct Case {
        const char* value;
        std::function<bool(DataDeserializer&)> read;
        bool ok;
    };
    const auto u16 = readsMember(&DataDeserializer::readUInt16);
    const auto i8 = readsMember(&DataDeserializer::readInt8);
    const auto u8 = readsMember(&DataDeserializer::readUInt8);
    const auto i16 = readsMember(&DataDeserializer::readInt16);
    const auto i32 = readsMember(&DataDeserializer::readInt32);
    const auto u32 = readsMember(&DataDeserializer::readUInt32);
    // Limits are paired with the first value beyond them, such as 127 and 128 for i8. The form
    // counts as well as the value: 1e2 would fit u16 as 100 but is refused. In the last row the
    // low 32 bits are all ones, which would pass as -1 for i32 if the number were cut down before
    // its range was checked.
    const Case cases[] = {
        {"65535", u16, true},
        {"70000", u16, false},
        {"-1", u16, false},
        {"1.0", u16, false},
        {"1e2", u16, false},
        {"true", u16, false},
        {"\"1\"", u16, false},
        {"127", i8, true},
        {"128", i8, false},
        {"-128", i8, true},
        {"-129", i8, false},
        {"255", u8, true},
        {"256", u8, false},
        {"-32768", i16, true},
        {"32768", i16, false},
        {"2147483647", i32, true},
        {"2147483648", i32, false},
        {"-2147483648", i32, true},
        {"4294967295", u32, true},
        {"4294967296", u32, false},
        {"-1", u32, false},
        {"18446744073709551615", i32, false},
    };
    for (const Case& c : cases) {
        for (int type : kJsonTypes) {
            const QByteArray text = QByteArray(R"({"n":)") + c.value + "}";
            auto d = reader(type, text);
            ASSERT_TRUE(d->beginObject(nullptr));
            EXPECT_EQ(c.read(*d), c.ok) << c.value << " type " << type;
        }
    }
}

TEST(JsonTest, SixtyFourBitReadsTakeAllBits)
{
    for (int type : kJsonTypes) {
        auto d = reader(type, R"({"a":18446744073709551615,"b":-9223372036854775808,"c":-1})");
        quint64 a = 0;
        qint64 b = 0;
        quint64 c = 0;
        ASSERT_TRUE(d->beginObject(nullptr));
        ASSERT_TRUE(d->readUInt64("a", a));
        ASSERT_TRUE(d->readInt64("b", b));
        ASSERT_TRUE(d->readUInt64("c", c));
        EXPECT_EQ(a, std::numeric_limits<quint64>::max());
        EXPECT_EQ(b, std::numeric_limits<qint64>::min());
        // Unlike the 32-bit read, which refuses -1, the unsigned 64-bit read takes its bit
        // pattern. Both -1 and 18446744073709551615 have all 64 bits set, so the caller gets the
        // same value for either.
        EXPECT_EQ(c, std::numeric_limits<quint64>::max());
    }
}

TEST(JsonTest, ListCountMustBeAnIntegerThatFits)
{
    // In the first text the element "0" is present and 1.0 equals 1, so only the form of the count
    // is at fault. In the second no elements follow the count, and the read must fail instead of
    // returning a short list.
    for (const char* text : {R"({"count":1.0,"0":"a"})", R"({"count":70000})"}) {
        for (int type : kJsonTypes) {
            auto d = reader(type, text);
            QByteArrayList list;
            EXPECT_FALSE(readByteArrayList(*d, nullptr, list)) << text << " type " << type;
        }
    }
}

TEST(JsonTest, EmptyInput)
{
    JsonStreamDeserializer stream;
    // The stream reader accepts zero bytes and fails only at the first read, while the document
    // reader already refuses them on loading. Callers have to check both steps.
    EXPECT_TRUE(stream.setData("", 0));
    EXPECT_FALSE(stream.beginObject(nullptr));
    JsonDeserializer document;
    EXPECT_FALSE(document.setData("", 0));
    EXPECT_FALSE(document.beginObject(nullptr));
}

TEST(JsonTest, DocumentReaderLooksMembersUpByName)
{
    const QByteArray text(R"({"b":true,"b":false,"n":null,"s":"x","o":{"k":1},"z":0})");
    JsonDeserializer d;
    ASSERT_TRUE(d.setData(text.constData(), text.size()));
    ASSERT_TRUE(d.beginObject(nullptr));
    bool flag = false, isNull = false;
    EXPECT_TRUE(d.readBool("b", flag));
    EXPECT_TRUE(flag) << "the first member of a name counts";
    // The flag is still true from the read before, so the check below shows that a value of
    // another kind overwrites it with false and the call still succeeds.
    EXPECT_TRUE(d.readBool("s", flag));
    EXPECT_FALSE(flag) << "anything but the literal true reads as false";
    // The return value says whether the member exists, and the output says whether it is null.
    // Only "missing" gives a false return.
    EXPECT_TRUE(d.readNull("n", isNull));
    EXPECT_TRUE(isNull);
    EXPECT_TRUE(d.readNull("s", isNull));
    EXPECT_FALSE(isNull);
    EXPECT_FALSE(d.readNull("missing", isNull));
    EXPECT_FALSE(d.beginObject("s")) << "not an object";
    // The failed attempt on "s" has not changed the position, so "o" is still found in the root.
    ASSERT_TRUE(d.beginObject("o"));
    qint32 k = 0;
    EXPECT_TRUE(d.readInt32("k", k));
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(d.readInt32("z", k)) << "z belongs to the outer object";
    EXPECT_TRUE(d.endObject());
    EXPECT_TRUE(d.readInt32("z", k));
    EXPECT_TRUE(d.endObject());
    EXPECT_FALSE(d.endObject()) << "nothing left to leave";
}

TEST(JsonTest, ErrorValueWithoutStringStillReads)
{
    for (int type : kJsonTypes) {
        auto d = reader(type, R"({"result":{"category":6,"code":404}})");
        ASSERT_TRUE(d->beginObject(nullptr));
        Error error;
        EXPECT_TRUE(readErrorValue(*d, "result", error)) << type;
        // Equality ignores the message, so the missing "string" needs its own check below.
        EXPECT_EQ(error, Error(6, 404, ""));
        EXPECT_TRUE(error.message().isEmpty());
    }
    // A negative code travels signed and reads back.
    for (int type : kJsonTypes) {
        const QByteArray text = json(type, [](DataSerializer& s) {
            return s.beginObject(nullptr) && writeErrorValue(s, "result", Error(5, -2, "m")) && s.endObject();
        });
        EXPECT_EQ(text, QByteArray(R"({"result":{"category":5,"code":-2,"string":"m"}})"));
        auto d = reader(type, text);
        ASSERT_TRUE(d->beginObject(nullptr));
        Error error;
        ASSERT_TRUE(readErrorValue(*d, "result", error));
        EXPECT_EQ(error.code(), -2);
        EXPECT_EQ(error.message(), QByteArray("m"));
    }
}

TEST(JsonTest, DeepNestingFailsWithoutExhaustingTheStack)
{
    // The brackets balance here, and so do the braces below, so depth is what makes both texts
    // unusual. A parser that called itself once per level would go 200000 or 100000 calls deep.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    QByteArray objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(100000, '}');
    for (int type : kJsonTypes) {
        for (const QByteArray& text : {deep, objects}) {
            auto d = DataDeserializer::create(type);
            EncryptHeaderData record;
            // Either step may refuse the text. Neither text holds the record's members, so false
            // is the right answer whatever depth a back end accepts; running out of stack would
            // end the test program instead.
            EXPECT_FALSE(d->setData(text.constData(), text.size()) && readSerializedData(*d, nullptr, record));
        }
    }
}
