#pragma once

#include <QByteArray>

namespace Messenger {

// The polymorphic root of every record.
class _SerializedData
{
public:
    virtual ~_SerializedData() = default;

    // The field named by the key "<type name> <name>"; null when the record
    // has no such field.
    virtual const void* fieldPtr(const QByteArray& key) const = 0;
    virtual void* fieldPtr(const QByteArray& key) = 0;

protected:
    _SerializedData() = default;
    _SerializedData(const _SerializedData&) = default;
    _SerializedData& operator=(const _SerializedData&) = default;
};

}  // namespace Messenger
