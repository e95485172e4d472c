#pragma once

// The messages model's side of the chats model: records what it is asked to
// add or send; tests emit the service-message signals themselves.
// Header-only: only tests that link the models use it.

#include "core/models/chatsservicemessagesinterface.h"
#include "support/callrecorder.h"

#include <functional>

class FakeChatsServiceMessages : public ChatsServiceMessagesInterface
{
public:
    FakeChatsServiceMessages()
        : ChatsServiceMessagesInterface(false)
    {
    }

    qint64 addMissedCallMessage(qint64 chatId, const QString& payload, bool flag) override
    {
        calls.record(QStringLiteral("addMissedCallMessage"), {chatId, payload, flag});
        return ++lastMessageId;
    }
    qint64 addConferenceCallStartedMessage(qint64 chatId) override
    {
        calls.record(QStringLiteral("addConferenceCallStartedMessage"), {chatId});
        return ++lastMessageId;
    }
    void sendGroupChatMuteChanged(qint64 chatIdOnServer, quint32 muted) override
    {
        calls.record(QStringLiteral("sendGroupChatMuteChanged"), {chatIdOnServer, muted});
    }
    void releaseChatPendingMessages(qint64 chatIdOnServer, bool flag) override
    {
        calls.record(QStringLiteral("releaseChatPendingMessages"), {chatIdOnServer, flag});
        if (onRelease)
            onRelease(chatIdOnServer, flag);
    }

    void dropChatPendingMessages(qint64 chatIdOnServer) override
    {
        calls.record(QStringLiteral("dropChatPendingMessages"), {chatIdOnServer});
    }

    CallRecorder calls;
    qint64 lastMessageId = 500;
    // Runs inside releaseChatPendingMessages, e.g. to replay parked messages as the messages model does.
    std::function<void(qint64 chatIdOnServer, bool flag)> onRelease;
};
