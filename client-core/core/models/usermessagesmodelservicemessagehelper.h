#pragma once

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/records/downloadedmessage.h"
#include "core/models/chatinfoprovider.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class UserMessagesModel;

// Interprets one service message for its owner, the messages model: decodes
// the payload by the type code, applies what concerns contacts, announces what
// concerns chats through the owner's service-message signals, records the
// visible entry and advances the chat's read position in the service-message
// stream. A notice whose sender may not say what it says is logged and
// dropped; its read position still advances.
class UserMessagesModelServiceMessageHelper : public QObject
{
    Q_OBJECT

public:
    using MessageApi = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    using EntryPtr = std::shared_ptr<UserMessagesModelInterface::SeviceMessageData>;

    UserMessagesModelServiceMessageHelper(ChatInfoProvider chatInfo,
                                          std::shared_ptr<ContactIdHashConverterInterface> contacts,
                                          std::shared_ptr<MessageApi> messageApi, UserMessagesModel* owner);

    // handled turns false for the codes whose effect completes later.
    void processServiceMessage(const CoreApi::ApiV2::DownloadedMessage& message, bool* handled, bool addToChat,
                               bool announce, bool applyToChats);

    // The login hash new-device notices must come from. Empty: the deployment
    // value; where that is empty too, the first accepted sender, kept in the
    // account's settings when they are given.
    void setDeviceBotLoginHash(const QByteArray& loginHash) { deviceBotLoginHash_ = loginHash; }
    QByteArray deviceBotLoginHash() const { return deviceBotLoginHash_; }
    // The account's encrypted settings, where a learned device bot is kept
    // so that it is learned once per account, not once per start.
    void setSettingsStorage(std::shared_ptr<LocalSettingsStorage> settings) { settings_ = std::move(settings); }

private:
    struct Notice;

    // Fills and stores the entry; nothing when there is none (not added to a chat).
    void storeEntry(const EntryPtr& entry, qint64 chatId, const QString& payload, const QString& mimeType,
                    const QByteArray& author, const QDateTime& date, bool announce);
    QString contactNumber(const QByteArray& loginHash);
    qint64 chatOf(qint64 idOnServer);
    void refuse(const Notice& notice, const char* reason);
    bool isAdmin(qint64 chatIdOnServer, const QByteArray& loginHash);
    bool acceptDeviceBot(const QByteArray& sender);
    void storeReadPosition(const CoreApi::ApiV2::DownloadedMessage& message);
    void processGroupNotice(const Notice& notice, bool* handled, bool applyToChats);
    void processAccountNotice(const Notice& notice, bool& keepReadPosition);

    void removeBySender(const Notice& notice, const QList<QPair<QByteArray, qint64>>& pairs);
    void processMissedCall(const Notice& notice);
    bool editNamesSender(const Notice& notice);

    ChatInfoProvider chatInfo_;
    std::shared_ptr<ContactIdHashConverterInterface> contacts_;
    std::shared_ptr<MessageApi> messageApi_;
    UserMessagesModel* owner_ = nullptr;
    QByteArray deviceBotLoginHash_;
    std::shared_ptr<LocalSettingsStorage> settings_;
};
