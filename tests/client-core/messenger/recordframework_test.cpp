/*
 * Checks how versioned records declare, write and read their fields. The classes of one family
 * share a single field list, filled as records are constructed, and each entry carries the version
 * that introduced it. Writing puts the record's own version ahead of its fields, and reading uses
 * that number to decide which fields the data holds. The sample records go through the binary
 * helpers for this, while the templates at the end create fresh families whose first construction
 * happens on two threads at once.
 */
#include "sampledata.h"

#include "messenger/filedata_v1.h"
#include "messenger/qdatastreamdeserializer.h"
#include "messenger/qdatastreamserializer.h"
#include "messenger/recordserialization.h"
#include "messenger/serializeddata.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>

using namespace Messenger;

namespace {

// A failed write is reported without stopping the test, so the caller still compares whatever
// bytes were produced.
template <typename Record>
QByteArray binary(const Record& record)
{
    QDataStreamSerializer serializer;
    serializer.reset();
    EXPECT_TRUE(writeSerializedData(serializer, nullptr, record));
    return serializer.toByteArray();
}

// Fails if the bytes are refused up front or a field cannot be read. The record is not cleared
// first, and after a failure it keeps the fields read so far.
template <typename Record>
bool readBinary(const QByteArray& bytes, Record& record)
{
    QDataStreamDeserializer reader;
    return reader.setData(bytes.constData(), bytes.size()) && readSerializedData(reader, nullptr, record);
}

// Renders each descriptor as name@version, such as "flag@2", so that one list comparison checks
// names, introducing versions and order together.
QStringList fieldNames(const QVector<FieldDescriptor>& fields)
{
    QStringList names;
    for (const FieldDescriptor& field : fields)
        names << QString::fromLatin1(field.name) + QLatin1Char('@') + QString::number(field.version);
    return names;
}

}  // namespace

TEST(RecordFrameworkTest, VersionClassesAnswerTheirVersion)
{
    EXPECT_EQ(SampleData_v1().dataVersion(), 1);
    EXPECT_EQ(SampleData_v2().dataVersion(), 2);
    EXPECT_EQ(SampleData_v3().dataVersion(), 3);
    EXPECT_TRUE(SampleData_v1::isRegistered<SampleData_v3>());
    EXPECT_EQ(fieldNames(SampleData_v1::fieldDescriptors()),
              QStringList({"id@1", "name@1", "flag@2", "editId@2", "tags@3"}));
}

TEST(RecordFrameworkTest, OlderVersionWrittenAfterNewerRegisteredCarriesOnlyItsFields)
{
    SampleData_v3 newest;  // registers every version first
    newest.tags = {"t"};

    SampleData_v2 record;
    record.id = 0x0102;
    record.name = "n";
    record.flag = true;
    record.editId = 5;
    // version 2, id, name, flag, editId present; no tags list.
    EXPECT_EQ(binary(record), QByteArray::fromHex("7B 00000002 0000000000000102 00000001 6E 01 1C 0000000000000005 7D"));

    SampleData_v3 back;
    // The stale value shows the difference between a skipped field and one reset to its default.
    back.tags = {"stale"};
    ASSERT_TRUE(readBinary(binary(record), back));
    EXPECT_EQ(back.id, 0x0102);
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.editId, std::optional<qint64>(5));
    EXPECT_EQ(back.tags, QByteArrayList({"stale"})) << "a field newer than the data is not read";
}

TEST(RecordFrameworkTest, VersionOneDataLeavesLaterFieldsAtTheirDefaults)
{
    SampleData_v1 old;
    old.id = 9;
    old.name = "old";
    const QByteArray bytes = binary(old);
    EXPECT_EQ(bytes, QByteArray::fromHex("7B 00000001 0000000000000009 00000003 6F6C64 7D"));

    SampleData_v3 back;
    ASSERT_TRUE(readBinary(bytes, back));
    EXPECT_EQ(back.id, 9);
    EXPECT_EQ(back.name, QByteArray("old"));
    EXPECT_FALSE(back.flag);
    EXPECT_FALSE(back.editId.has_value());
    EXPECT_TRUE(back.tags.isEmpty());
}

TEST(RecordFrameworkTest, NewerDataIntoAnOlderClassFailsAtTheEndInBinary)
{
    SampleData_v3 newest;
    newest.id = 1;
    SampleData_v1 old;
    // After name the version 1 reader expects the closing 7D byte but meets the flag of the newer
    // data, so the read fails although id and name are already stored.
    EXPECT_FALSE(readBinary(binary(newest), old));
    EXPECT_EQ(old.id, 1) << "the known fields were read before the end failed";
}

TEST(RecordFrameworkTest, FieldPtrFindsFieldsByTypeNameAndName)
{
    FileData_v1 file;
    EXPECT_EQ(file.fieldPtr("int64_t size"), static_cast<void*>(&file.size));
    EXPECT_EQ(static_cast<const FileData_v1&>(file).fieldPtr("FileId fileId"), static_cast<const void*>(&file.fileId));
    // The key is the type name, a space and the field name: a wrong type or a missing one gives
    // null, not a near match.
    EXPECT_EQ(file.fieldPtr("QByteArray size"), nullptr);
    EXPECT_EQ(file.fieldPtr("size"), nullptr);

    SampleData_v3 newest;
    EXPECT_EQ(newest.fieldPtr("UserIdList tags"), static_cast<void*>(&newest.tags));
    // The family's list already knows tags here, but a version 1 object has no storage for it, so
    // a pointer would lie outside the object.
    SampleData_v1 old;
    EXPECT_EQ(old.fieldPtr("UserIdList tags"), nullptr) << "the field is not part of a version 1 object";
}

TEST(RecordFrameworkTest, RecordsAreValues)
{
    SampleData_v3 record;
    record.id = 3;
    record.tags = {"a", "b"};
    const SampleData_v3 copy = record;
    // Changing the source after the copy shows that the copy has its own list.
    record.tags.clear();
    EXPECT_EQ(copy.id, 3);
    EXPECT_EQ(copy.tags, QByteArrayList({"a", "b"}));
    EXPECT_EQ(binary(copy), binary(copy));
}

namespace {

// Families of their own, so that each race below registers from scratch.
template <int N>
class RaceData_v1 : public SerializedData<RaceData_v1<N>>
{
public:
    using Base = SerializedData<RaceData_v1<N>>;
    RaceData_v1()
    {
        this->declareFields(this, [this] {
            return typename Base::FieldList{
                Base::field(this, "a", "int64_t", &RaceData_v1::a),
                Base::field(this, "b", "QByteArray", &RaceData_v1::b),
                Base::field(this, "c", "bool", &RaceData_v1::c),
            };
        });
    }
    qint64 a = 0;
    QByteArray b;
    bool c = false;
};

// Base is still the family of RaceData_v1, so both classes fill the same list. The version 1
// constructor runs first, which puts a, b and c ahead of d and e.
template <int N>
class RaceData_v2 : public RaceData_v1<N>
{
public:
    using Base = SerializedData<RaceData_v1<N>>;
    RaceData_v2()
    {
        this->declareFields(this, [this] {
            return typename Base::FieldList{
                Base::field(this, "d", "uint32_t", &RaceData_v2::d),
                Base::field(this, "e", "uint64_t", &RaceData_v2::e),
            };
        });
    }
    int dataVersion() const override { return 2; }
    quint32 d = 0;
    quint64 e = 0;
};

// Both threads wait on one shared future, so their constructions overlap as closely as possible.
// The first builds version 2; the second does so too for even N and builds version 1 for odd N.
// The list is read only after both joins.
template <int N>
QStringList raceOnce()
{
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto construct = [start](bool newest) {
        start.wait();
        if (newest)
            RaceData_v2<N> record;
        else
            RaceData_v1<N> record;
    };
    std::thread first(construct, true);
    std::thread second(construct, N % 2 == 0);
    go.set_value();
    first.join();
    second.join();
    return fieldNames(RaceData_v1<N>::fieldDescriptors());
}

// A braced list is evaluated from left to right, so the races run one after another and result i
// belongs to family i.
template <int... N>
QList<QStringList> raceAll(std::integer_sequence<int, N...>)
{
    return {raceOnce<N>()...};
}

}  // namespace

TEST(RecordFrameworkTest, ConcurrentFirstConstructionRegistersEachFieldOnceInOrder)
{
    // The list must be the same whichever thread gets there first: a duplicate, a gap or version 2
    // fields ahead of version 1 fields would all show up as a difference.
    const QStringList expected({"a@1", "b@1", "c@1", "d@2", "e@2"});
    const QList<QStringList> results = raceAll(std::make_integer_sequence<int, 24>());
    for (int i = 0; i < results.size(); ++i)
        EXPECT_EQ(results.at(i), expected) << "family " << i;
}
