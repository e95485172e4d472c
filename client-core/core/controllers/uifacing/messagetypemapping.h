#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace CoreApi {

// The message kind the desktop draws, from the stored type identifier.
enum MessageMimeType : qint32 {
    MessageMimeText = 0,
    MessageMimeVoice = 1,
    MessageMimeFile = 2,
    MessageMimeService = 3,
    MessageMimeImage = 4,
    MessageMimeSticker = 5,
    MessageMimeBackup = 6,
    MessageMimeContact = 7,
    MessageMimeTextWithPreview = 8,
    MessageMimeMiniBubble = 9,
    MessageMimeRemoved = 10,
    MessageMimeOtherOwn = 11,
};

// The event a service message tells of; 0 for identifiers it does not know.
using ServiceMessageType = qint32;

// The two mappings of a message's type identifier. The tables are built once,
// on first use, and only read afterwards.
class MessageTypeMapping
{
public:
    static MessageMimeType mimeTypeOf(const QByteArray& typeIdentifier);
    // Empty for kinds without an identifier of their own.
    static QByteArray typeIdentifierOf(int mimeType);
    static ServiceMessageType serviceMessageTypeOf(const QByteArray& typeIdentifier, bool channel);
};

}  // namespace CoreApi
