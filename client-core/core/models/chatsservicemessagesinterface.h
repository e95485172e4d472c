#pragma once

#include "core/components/corecomponent.h"
#include "core/models/chatsmodeltypes.h"
#include "core/network/chatinfoparams.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// What service messages tell about chats, as the messages model decodes them,
// and the few messages the chats model asks it to record or send. Signals that
// carry onSuccess hand over the rest of the processing: the receiver calls it
// once, when it has applied the change.
class ChatsServiceMessagesInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Each returns the local id of the stored service message.
    virtual qint64 addMissedCallMessage(qint64 chatId, const QString& payload, bool flag) = 0;
    virtual qint64 addConferenceCallStartedMessage(qint64 chatId) = 0;
    // Tells the account's other devices.
    virtual void sendGroupChatMuteChanged(qint64 chatIdOnServer, quint32 muted) = 0;
    // The group chat is known locally now: what was parked for it is processed.
    virtual void releaseChatPendingMessages(qint64 chatIdOnServer, bool flag) = 0;
    // The messages parked for the chat are not its own: they go unprocessed.
    virtual void dropChatPendingMessages(qint64 chatIdOnServer) = 0;

signals:
    void callbackCreated(qlonglong idOnServer, QByteArray creatorHash, QList<QPair<QByteArray, QByteArray>> members,
                         QString chatName, QByteArray chatAvatar, QDateTime date, qlonglong properties,
                         QByteArray parentUrl, QByteArray referrer, std::function<void()> onSuccess);
    void callbackCreatedV2(qlonglong idOnServer, QByteArray creatorHash, ChatInfoParams params,
                           std::function<void()> onSuccess);
    void callbackUserAdded(qlonglong idOnServer, QByteArray initiatorHash, QByteArray addedHash,
                           QString addedDescription, QDateTime date, std::function<void()> onSuccess,
                           bool forceContact);
    void callbackScreenshotTaken(qlonglong groupId, QByteArray screenshotTakerLoginHash,
                                 QByteArray singleChatMateLoginHash, QDateTime date);
    void callbackUserRemoved(qlonglong idOnServer, QByteArray initiatorHash, QByteArray removedHash, QDateTime date);
    void callbackLeaved(qlonglong idOnServer, QByteArray leavedHash, QDateTime date);
    void callbackNameChanged(qlonglong idOnServer, QByteArray initiatorHash, QString name, QDateTime date);
    void callbackAvatarChanged(qlonglong idOnServer, QByteArray initiatorHash, QByteArray avatar, QDateTime date);
    void callbackSetRights(qlonglong idOnServer, QByteArray initiatorHash, QByteArray memberHash,
                           CoreApi::ChatMemberRole role, QDateTime date, std::function<void()> onSuccess,
                           QList<QPair<QByteArray, quint8>> membersNotAdminWithRole);
    void callbackYouAdded(qlonglong idOnServer, QByteArray addedHash, ChatInfoParams params,
                          std::function<void()> onSuccess);
    void callbackExcluded(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void callbackUserJoined(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void callbackClosed(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void callbackVoiceCallService(qlonglong chatId, QString data, QDateTime dateTime, CoreApi::MessageType type,
                                  std::function<void(std::function<void(qint64)>)> addMessageCallback);
    void callbackGroupChatMuteChanged(qlonglong chatId, bool muted);
    void callbackMessageFromUnknownGroupChat(qlonglong idOnServer);
    void callbackMessageEditedRawData(qlonglong chatIdOnServer, QByteArray messageData);
    void callbackGroupChatDeletedByServiceMessage(qlonglong chatServerId);
    void callbackGroupChatDeletedByAdminServiceMessage(qlonglong chatServerId);
    void callbackSingleChatMessagesDeletedByServiceMessage(QByteArray contactHash);
    void callbackUserJoinedMessengerServiceMessageRecieved(QByteArray joinedUserLoginHash,
                                                           std::function<void()> onSuccess);
    void callbackNewDeviceAuthorized(QByteArray botsLoginHash, std::function<void()> onSuccess);
};
