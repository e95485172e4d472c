/*
 * Picks, at compile time, the serializer and deserializer calls that fit a field's C++ type, then
 * wraps them in functions taking void pointers so that fields of different types can share one
 * descriptor type. Scalars and small value types get full specialisations, records and lists of
 * records are matched by their base class, and optionals add a null step before handing over to
 * the kind of the contained type. The primary template has no body, so a field of an unsupported
 * type fails to compile.
 */
#pragma once

#include "messenger/recordserialization.h"
#include "messenger/valueserialization.h"

#include <optional>
#include <type_traits>

namespace Messenger {

// The write and read functions of a field, chosen by its C++ type.
template <typename T, typename Enable = void>
struct FieldKind;

// The suffix is pasted onto the method names: the pair qint64 and Int64 yields a FieldKind<qint64>
// that calls writeInt64 and readInt64.
#define MESSENGER_SCALAR_FIELD_KIND(CppType, Suffix)                                                               \
    template <>                                                                                                    \
    struct FieldKind<CppType> {                                                                                    \
        static bool write(DataSerializer& s, const char* name, const CppType& v) { return s.write##Suffix(name, v); } \
        static bool read(DataDeserializer& d, const char* name, CppType& v) { return d.read##Suffix(name, v); }     \
    };

// Matching is by exact type with no conversions, so a qint16 field does not compile until it gets
// an entry of its own.
MESSENGER_SCALAR_FIELD_KIND(qint64, Int64)
MESSENGER_SCALAR_FIELD_KIND(quint64, UInt64)
MESSENGER_SCALAR_FIELD_KIND(qint32, Int32)
MESSENGER_SCALAR_FIELD_KIND(quint32, UInt32)
MESSENGER_SCALAR_FIELD_KIND(bool, Bool)
MESSENGER_SCALAR_FIELD_KIND(QByteArray, ByteArray)

#undef MESSENGER_SCALAR_FIELD_KIND

#define MESSENGER_VALUE_FIELD_KIND(CppType, Writer, Reader)                                                 \
    template <>                                                                                             \
    struct FieldKind<CppType> {                                                                             \
        static bool write(DataSerializer& s, const char* name, const CppType& v) { return Writer(s, name, v); } \
        static bool read(DataDeserializer& d, const char* name, CppType& v) { return Reader(d, name, v); }     \
    };

MESSENGER_VALUE_FIELD_KIND(ServiceMessageId, writeServiceMessageId, readServiceMessageId)
MESSENGER_VALUE_FIELD_KIND(Error, writeErrorValue, readErrorValue)
MESSENGER_VALUE_FIELD_KIND(QByteArrayList, writeByteArrayList, readByteArrayList)
MESSENGER_VALUE_FIELD_KIND(QList<MetaDataItem>, writeMetaData, readMetaData)
MESSENGER_VALUE_FIELD_KIND(QList<HttpHeader>, writeHttpHeaders, readHttpHeaders)

#undef MESSENGER_VALUE_FIELD_KIND

// A nested record.
template <typename Record>
struct FieldKind<Record, std::enable_if_t<std::is_base_of<_SerializedData, Record>::value>> {
    static bool write(DataSerializer& s, const char* name, const Record& v) { return writeSerializedData(s, name, v); }
    static bool read(DataDeserializer& d, const char* name, Record& v) { return readSerializedData(d, name, v); }
};

// A list of records of one family.
template <typename Record>
struct FieldKind<QList<Record>, std::enable_if_t<std::is_base_of<_SerializedData, Record>::value>> {
    // The base-class condition limits this to records; a list of a plain struct, such as
    // QList<HttpHeader>, needs a full specialisation like those above.
    static bool write(DataSerializer& s, const char* name, const QList<Record>& v)
    {
        return writeSerializedDataList(s, name, v);
    }
    static bool read(DataDeserializer& d, const char* name, QList<Record>& v)
    {
        return readSerializedDataList(d, name, v);
    }
};

// An empty optional is written as null; a present one as the present marker
// (which carries no name) and the value under the name.
template <typename T>
bool writeOptional(DataSerializer& serializer, const char* name, const std::optional<T>& value)
{
    if (!value)
        return serializer.writeNull(name);
    // The marker goes first, and if it fails the value is not written.
    return serializer.writeNotNull() && FieldKind<T>::write(serializer, name, *value);
}

template <typename T>
bool readOptional(DataDeserializer& deserializer, const char* name, std::optional<T>& value)
{
    bool isNull = false;
    // This also fails when the format cannot find the name, so a missing JSON member is an error
    // and not an empty optional.
    if (!deserializer.readNull(name, isNull))
        return false;
    if (isNull) {
        value.reset();
        return true;
    }
    // The null probe and the read below concern the same value, so this call has to stay between
    // them.
    deserializer.useCurrentValue();
    // Discards any earlier content, so the read starts from a fresh T. If that read fails, the
    // optional stays engaged.
    value.emplace();
    return FieldKind<T>::read(deserializer, name, *value);
}

template <typename T>
struct FieldKind<std::optional<T>> {
    static bool write(DataSerializer& s, const char* name, const std::optional<T>& v) { return writeOptional(s, name, v); }
    static bool read(DataDeserializer& d, const char* name, std::optional<T>& v) { return readOptional(d, name, v); }
};

// The type-erased forms stored in a field descriptor.
template <typename T>
bool writeFieldErased(DataSerializer& serializer, const char* name, const void* value)
{
    // The cast is unchecked: the pointer must address an object of exactly this T, so the
    // descriptor's offset and functions have to come from the same field.
    return FieldKind<T>::write(serializer, name, *static_cast<const T*>(value));
}

template <typename T>
bool readFieldErased(DataDeserializer& deserializer, const char* name, void* value)
{
    return FieldKind<T>::read(deserializer, name, *static_cast<T*>(value));
}

}  // namespace Messenger
