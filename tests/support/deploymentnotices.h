#pragma once

#include "core/network/frontendconnection.h"
#include "support/crossthreadslots.h"

#include <QList>
#include <QPair>

#include <mutex>

// The message notices of client front connections, recorded on their threads.
struct DeploymentNotices
{
    std::mutex mutex;
    QList<QPair<qint64, GetChatMessagesRawResult::MessageData>> heard;
    // Last: no notice is recorded once the rest starts to go.
    CrossThreadSlots listening;

    void listen(const FrontendConnection* connection)
    {
        listening.connect(connection, &FrontendConnectionInterface::callbackChatMessageNotification,
                          [this](qint64 chat, const GetChatMessagesRawResult::MessageData& message) {
                              std::lock_guard<std::mutex> lock(mutex);
                              heard.append({chat, message});
                          });
    }
    int size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size();
    }
    QPair<qint64, GetChatMessagesRawResult::MessageData> at(int i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.value(i);
    }
};
