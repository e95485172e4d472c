#pragma once

#include "messenger/fielddescriptor.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

#include <atomic>
#include <functional>
#include <mutex>

namespace Messenger {

// The field list of one record family, in registration order, with its key
// index. Version classes append their fields once per process, even when
// their first instances are constructed on several threads at once; readers
// take a snapshot, so appending never disturbs a walk in progress.
class FieldRegistry
{
public:
    QVector<FieldDescriptor> fields() const;
    // False when the family has no field of that key.
    bool find(const QByteArray& key, FieldDescriptor& found) const;

    // Appends the fields made by makeFields unless registered is already set,
    // then sets it.
    void registerOnce(std::atomic<bool>& registered, const std::function<QVector<FieldDescriptor>()>& makeFields);

    static QByteArray key(const char* typeName, const char* name);

private:
    // A standard mutex, which thread checkers see through.
    mutable std::mutex mutex_;
    QVector<FieldDescriptor> fields_;
    QHash<QByteArray, int> index_;
};

}  // namespace Messenger
