#pragma once

#include "core/api/messages/records/downloadedmessage.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// One page request of a chat's history, shared between the chat models and
// the message API.
struct GetChatMessagesRequestParams
{
    quint16 pageCount = 0xFFFF;
    int pageOffset = -1;
    qint64 chatId = 0;
    // The caller's tag; the answer carries it back.
    qint64 requestId = 0;
    qint64 chatIdOnServer = -1;
    qint64 fromServerMessageId = -1;
    qint64 anchorMessageId = -1;
    quint16 serverCount = 0xFFFF;
    int serverOffset = -1;
    QString firstServiceMessage;
    qint64 horizon = 0;
    bool reportChannelName = false;
    QString channelName;
    int localAnchorIndex = 0;
    QList<qint64> localMessagesIds;
    bool localHasMoreBefore = false;
    bool localHasMoreAfter = false;

    // Filled and emptied by the message API while the page is collected:
    // the secret messages still being downloaded, by server message id, and
    // the messages of the page so far.
    QHash<qint64, std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2>> pendingRawMessages;
    QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> collectedMessages;
};
