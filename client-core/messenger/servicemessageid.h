#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

namespace Messenger {

// A 128-bit service-message identifier in two halves: t holds the time fields
// of a time-based UUID (version in its top four bits), c the clock sequence
// and node. The text form is the UUID's 36 characters.
class ServiceMessageId
{
public:
    static constexpr quint64 DefaultT = 0x1000000000000000ull;
    static constexpr int TextLength = 36;

    ServiceMessageId() = default;
    ServiceMessageId(quint64 t, quint64 c);
    // Starts from the default and parses the text; an invalid text keeps the default.
    explicit ServiceMessageId(const QByteArray& text);

    // Lower-case text in a buffer of the calling thread, overwritten by its
    // next call: copy it at once.
    const char* toString() const;

    bool operator==(const ServiceMessageId& other) const { return t == other.t && c == other.c; }
    bool operator!=(const ServiceMessageId& other) const { return !(*this == other); }

    quint64 t = DefaultT;
    quint64 c = 0;
};

// Parses the 36-character text form (hex in either case, "-" optional before
// each pair); on failure the output is left unchanged.
bool parseServiceMessageId(const char* text, int length, ServiceMessageId& id);

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::ServiceMessageId)
