#pragma once

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/pushmessagesstorageinterface.h"
#include "support/fakechatinfo.h"
#include "support/fakecontactidhashconverter.h"
#include "support/fakemessagesendreceiverapi.h"
#include "support/recordingerrorsreportsapi.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

// The messages model on a freshly created container with the real chats,
// contacts and message storages, and fakes of the message API, the contacts
// model and the chats model's look-ups. Chats 1 (single), 2 (group, server id
// 900) and 3 (private) exist; the account is contact 1, the peer contact 2.
class UserMessagesModelFixture : public ::testing::Test
{
protected:
    static constexpr qint64 kMyId = 1;
    static constexpr qint64 kPeerId = 2;
    static QByteArray myHash() { return QByteArrayLiteral("my-hash"); }
    static QByteArray peerHash() { return QByteArrayLiteral("peer-hash"); }
    // A fixed base time, so that dates in the tests are readable offsets.
    static QDateTime at(qint64 seconds) { return QDateTime::fromMSecsSinceEpoch(1600000000000LL + seconds * 1000); }

    void SetUp() override;
    void TearDown() override;

    // On the fake message API unless another is given.
    std::shared_ptr<UserMessagesModel> makeModel(std::shared_ptr<UserMessagesModel::MessageApi> messageApi = nullptr);
    UserMessagesModel& start(std::shared_ptr<UserMessagesModel::MessageApi> messageApi = nullptr);

    // A received message of the peer stored in the chat; its local id, 0 on failure.
    qint64 store(qint64 chatId, qint64 senderMessageId, const QDateTime& date, const QByteArray& type = {},
                 const QString& text = QStringLiteral("text"));
    // A message of the given kind (1: sent from here by the account) with a
    // server id (0: none yet).
    qint64 storeKind(qint64 chatId, qint64 senderMessageId, const QDateTime& date, int kind, qint64 serverMessageId);
    // The row as the storage holds it now, past the model's cache; null when there is none.
    MessagePtr storedRow(qint64 id);
    bool execSql(const QString& sql);
    // A file in the container, with the directories it lies in.
    bool writeFile(const QString& path, const QByteArray& data);
    // A record that exists only in memory, for cache tests.
    static MessagePtr record(qint64 id, qint64 chatId, const QDateTime& date, const QByteArray& type = {});
    // A text message of the peer in group chat 2 (server id 900) as the
    // message API delivers it, dated like the stored ones.
    static std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> fetched(qint64 senderMessageId, qint64 serverId);

    QTemporaryDir dir_;
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    std::shared_ptr<RecordingErrorsReportsApi> reports_ = std::make_shared<RecordingErrorsReportsApi>();
    std::shared_ptr<ChatsLocalStorage> chatsStorage_;
    std::shared_ptr<LocalContactsStorage> contactsStorage_;
    std::shared_ptr<LocalMessagesStorage> storage_;
    std::shared_ptr<FakeMessageSendReceiverApi> api_ = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<FakeContactIdHashConverter> contacts_;
    std::shared_ptr<FakeChatInfo> chatInfo_ = std::make_shared<FakeChatInfo>();
    // Handed to the model when a test sets it before start().
    std::shared_ptr<PushMessagesStorageInterface> pushStorage_;
    std::shared_ptr<UserMessagesModel> model_;
};
