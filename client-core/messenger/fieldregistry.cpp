/*
 * Keeps a family's descriptors in a vector and maps each key to its position there. Entries are
 * only appended, so stored positions stay valid.
 */
#include "messenger/fieldregistry.h"

#include "core/utils/dcheckmessage.h"

namespace Messenger {

QVector<FieldDescriptor> FieldRegistry::fields() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_;
}

bool FieldRegistry::find(const QByteArray& key, FieldDescriptor& found) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return false;
    // The output is written only on success.
    found = fields_.at(it.value());
    return true;
}

void FieldRegistry::registerOnce(std::atomic<bool>& registered,
                                 const std::function<QVector<FieldDescriptor>()>& makeFields)
{
    if (registered.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A second thread may have registered while this one waited; the mutex already orders this
    // load.
    if (registered.load(std::memory_order_relaxed))
        return;
    // Runs with the mutex held, so makeFields must not call back into this registry.
    for (const FieldDescriptor& field : makeFields()) {
        const QByteArray fieldKey = key(field.typeName, field.name);
        DCHECK(!index_.contains(fieldKey)) << "field declared twice: " << fieldKey.constData();
        index_.insert(fieldKey, fields_.size());
        fields_.append(field);
    }
    registered.store(true, std::memory_order_release);
}

QByteArray FieldRegistry::key(const char* typeName, const char* name)
{
    QByteArray text(typeName);
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    text += ' ';
    text += name;
    return text;
}

}  // namespace Messenger
