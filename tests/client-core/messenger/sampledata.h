/*
 * Builds a chain of record versions in which each class inherits the fields of the one before.
 * Every constructor passes declareFields a lambda that ties serialized names and type names to its
 * own members. Base constructors run first, so a SampleData_v3 declares the v1 fields, then the v2
 * fields, then tags.
 */
#pragma once

#include "messenger/encryptheaderdata_v1.h"
#include "messenger/filedata_v1.h"
#include "messenger/recordtypes.h"
#include "messenger/serializeddata.h"

#include <optional>

// A record family of three versions used only by the tests.
namespace Messenger {

class SampleData_v1 : public SerializedData<SampleData_v1>
{
public:
    SampleData_v1()
    {
        declareFields(this, [this] {
            return FieldList{
                field(this, "id", "int64_t", &SampleData_v1::id),
                field(this, "name", "QByteArray", &SampleData_v1::name),
            };
        });
    }
    qint64 id = 0;
    QByteArray name;
};

class SampleData_v2 : public SampleData_v1
{
public:
    SampleData_v2()
    {
        declareFields(this, [this] {
            return FieldList{
                field(this, "flag", "bool", &SampleData_v2::flag),
                field(this, "editId", "MessageId", &SampleData_v2::editId),
            };
        });
    }
    int dataVersion() const override { return 2; }
    bool flag = false;
    // Being optional, an unset id stays distinct from an id of 0.
    std::optional<qint64> editId;
};

class SampleData_v3 : public SampleData_v2
{
public:
    SampleData_v3()
    {
        declareFields(this, [this] {
            return FieldList{field(this, "tags", "UserIdList", &SampleData_v3::tags)};
        });
    }
    int dataVersion() const override { return 3; }
    UserIdList tags;
};

}  // namespace Messenger
