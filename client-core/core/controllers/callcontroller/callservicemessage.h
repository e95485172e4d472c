#pragma once

#include "core/utils/optional.h"

#include <QDateTime>
#include <QString>

namespace CoreApi {

// The text of a chat's call service message: compact JSON {"id","data"},
// "data" being the Base64 of a QDataStream (version 16) block of the call's
// date, duration and result. The text comes from other people: reading
// refuses anything but exactly that form.
struct CallServiceMessage
{
    static constexpr int kMaxTextBytes = 4096;
    static constexpr int kMaxCallIdDigits = 16;
    static constexpr int kStreamVersion = 16;

    QString callId;
    QDateTime dateTime;
    qint32 duration = 0;
    qint32 callResult = 0;

    QString toText() const;
    // The call id alone; none for text that is not such an object or whose
    // id is not 1 to 16 hexadecimal digits.
    static utility::optional<QString> readCallId(const QString& text);
    // The whole message; none unless the id, the Base64 and the block all
    // read completely.
    static utility::optional<CallServiceMessage> read(const QString& text);
};

}  // namespace CoreApi
