#pragma once

#include "core/network/frontcommandhandler.h"
#include "core/network/getchatmessagesrawresult.h"

#include <QByteArray>

// A new chat message announced by the front server, in one packet (0x085B) or
// in parts (0x0860) joined under the key of the one-packet form.
class FrontMessageNotificationHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 MessageNotification = 0x085B;
    static constexpr quint16 MessageNotificationInParts = 0x0860;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;

    // The payload's fields; false when they do not fill it exactly.
    static bool readPayload(FrontBodyReader& body, qint64* chatId, GetChatMessagesRawResult::MessageData* message);
    // The (url, size) of each file of a binary-stream "FileList" optional;
    // empty when it is null or cannot be read.
    static QList<QPair<QByteArray, qint64>> readFileList(const QByteArray& bytes);
};
