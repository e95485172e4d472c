#pragma once

#include "messenger/_serializeddata.h"
#include "messenger/fieldkind.h"
#include "messenger/fieldregistry.h"

#include <atomic>

namespace Messenger {

// The base of one record family, instantiated over the family's first class.
// The family's fields live in one registry shared by all its version classes:
// each version class declares its own fields in its constructor, so the
// registry holds version 1's fields first, then version 2's, and so on.
template <typename First>
class SerializedData : public _SerializedData
{
public:
    using FieldList = QVector<FieldDescriptor>;

    const void* fieldPtr(const QByteArray& key) const override { return lookUp(key); }
    void* fieldPtr(const QByteArray& key) override { return const_cast<void*>(lookUp(key)); }

    // 1 here; every _vN class (N >= 2) answers N.
    virtual int dataVersion() const { return 1; }

    static FieldList fieldDescriptors() { return registry().fields(); }

    // Whether the version class has declared its fields in this process.
    template <typename Class>
    static bool isRegistered()
    {
        return registeredFlag<Class>().load(std::memory_order_acquire);
    }

protected:
    SerializedData() = default;

    // Registers the fields that makeFields lists for Class, once per process;
    // call it from Class's constructor.
    template <typename Class, typename MakeFields>
    void declareFields(Class* self, MakeFields makeFields)
    {
        std::atomic<bool>& registered = registeredFlag<Class>();
        if (registered.load(std::memory_order_acquire))
            return;
        const int version = self->Class::dataVersion();
        registry().registerOnce(registered, [&] {
            FieldList fields = makeFields();
            for (FieldDescriptor& field : fields)
                field.version = version;
            return fields;
        });
    }

    template <typename Class, typename T>
    static FieldDescriptor field(const Class* self, const char* name, const char* typeName, T Class::*member)
    {
        const auto* base = reinterpret_cast<const char*>(static_cast<const _SerializedData*>(self));
        const auto* value = reinterpret_cast<const char*>(&(self->*member));
        return FieldDescriptor{name, typeName, value - base, 1, &writeFieldErased<T>, &readFieldErased<T>};
    }

private:
    static FieldRegistry& registry()
    {
        static FieldRegistry familyRegistry;
        return familyRegistry;
    }

    template <typename Class>
    static std::atomic<bool>& registeredFlag()
    {
        static std::atomic<bool> registered{false};
        return registered;
    }

    const void* lookUp(const QByteArray& key) const
    {
        FieldDescriptor field;
        // A field of a later version than this object's class is not part of it.
        if (!registry().find(key, field) || field.version > dataVersion())
            return nullptr;
        return reinterpret_cast<const char*>(static_cast<const _SerializedData*>(this)) + field.offset;
    }
};

}  // namespace Messenger
