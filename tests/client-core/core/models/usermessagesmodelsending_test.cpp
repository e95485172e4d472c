#include "usermessagesmodelfixture.h"

#include "support/logcapture.h"

#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/controllers/statedispatcher.h"
#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/storages/cachedrequesttags.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/recordingfrontendconnection.h"
#include "support/refusedcommits.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>

#include <functional>

#include <sqlite3.h>

class UserMessagesModelSendingTest : public UserMessagesModelFixture
{
protected:
    void SetUp() override
    {
        UserMessagesModelFixture::SetUp();
        // Every chat the service knows has a server id; chat 1 holds the peer only.
        chatInfo_->addChat(1, 0, 500).membersHashes = {peerHash()};
        chatInfo_->addChat(3, 2, 600).membersHashes = {myHash()};
    }

    void TearDown() override
    {
        // The model lets go of the API before the API of its storage.
        if (model_ && model_->isInitialized())
            model_->deInitialize();
        model_.reset();
        if (messageApi_) {
            messageApi_->deInitialize();
            messageApi_.reset();
        }
        if (requests_) {
            requests_->deInitialize();
            requests_.reset();
        }
        UserMessagesModelFixture::TearDown();
    }

    // The model on the real message API, whose queued requests lie in the
    // container beside the messages, so that one commit holds both, as in the
    // client. The service client is a fake the test answers for. Chat 4 is a
    // group (server id 901) whose texts go in the clear: posted at once.
    UserMessagesModel& startOnTheMessageApi()
    {
        EXPECT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 901)")));
        chatInfo_->addChat(4, 1, 901).flag5 = true;
        requests_ = std::make_shared<LocalCachedRequestsStorage>(nullptr, container_->database());
        EXPECT_TRUE(requests_->initialize());
        EXPECT_TRUE(front_->initialize());
        messageApi_ = std::make_shared<CoreApi::ApiV2::MessageSendReceiveHttpApi>(
            nullptr, nullptr, nullptr, std::make_shared<TestPlatform>(), std::make_shared<FakeAccountModel>(), front_,
            requests_, std::make_shared<FakeCachedCertificatesStorage>(), container_, nullptr, dispatcher_, client_,
            QHash<QByteArray, QByteArray>(), reports_);
        EXPECT_TRUE(messageApi_->initialize());
        emit front_->callbackOwnEncryptionCertsV4Result(1, 0, {}, false);
        emit client_->callbackReady();
        dispatcher_->setOnlineState(true);
        EXPECT_TRUE(messageApi_->isReady());
        return start(messageApi_);
    }

    int storedUploadRows() { return requests_->getRequestsByTag(CachedPendingUpload).size(); }

    // The commits and reports queued on the thread, run.
    static void runQueued()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    qint64 storedCount()
    {
        QSqlQuery query(container_->database());
        query.exec(QStringLiteral("SELECT COUNT(*) FROM Messages"));
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    // A file of chat 1's folder, as the chat's file picker hands it over.
    static MessageContentInfo notesFile()
    {
        MessageContentInfo file;
        file.fileMimeType = "com.zorvek.filemessage";
        file.contentFileName = QStringLiteral("/.chats/1/notes.txt");
        file.contentFileSize = 5;
        return file;
    }

    static QByteArray hex(const QByteArray& bytes) { return bytes.toHex(' '); }

    // The body's reply part after the text: tag 1, the answered message's
    // sender id and sender hash.
    static void expectReplyTo(QDataStream& stream, qint64 senderMessageId, const QByteArray& senderHash)
    {
        stream.setVersion(16);
        qint8 tag = 0;
        qint64 replyId = 0;
        QByteArray replyHash;
        stream >> tag >> replyId >> replyHash;
        EXPECT_EQ(tag, 1);
        EXPECT_EQ(replyId, senderMessageId);
        EXPECT_EQ(replyHash, senderHash);
    }

    // A received image of chat 1 whose resizes have these paths and states;
    // its content file is the given one.
    MessagePtr storeSourceImage(UserMessagesModel& model, qint64 senderMessageId,
                                const QList<QPair<QString, int>>& resizes, const QString& contentFileName)
    {
        const MessagePtr source = model.findMessage(store(1, senderMessageId, at(1), "com.zorvek.imagemessage"));
        if (!source)
            return nullptr;
        for (const auto& entry : resizes) {
            MessageResizeInfo resize;
            resize.path = entry.first;
            resize.state = entry.second;
            source->content.resizes.append(resize);
        }
        source->content.contentFileName = contentFileName;
        return source;
    }

    std::shared_ptr<RecordingFrontendConnection> front_ = std::make_shared<RecordingFrontendConnection>();
    std::shared_ptr<FakeMessageServiceClient> client_ = std::make_shared<FakeMessageServiceClient>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiveHttpApi> messageApi_;
};

TEST_F(UserMessagesModelSendingTest, ATextIsStoredAsUploadingAndSentToTheChatsReceivers)
{
    UserMessagesModel& model = start();
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    struct Case
    {
        qint64 chatId;
        bool group;
        QList<QByteArray> receivers;
    };
    const Case cases[] = {
        {1, false, {peerHash(), myHash()}},
        {3, false, {myHash()}},
        {2, true, {}},
    };
    for (const Case& c : cases) {
        api_->sentMeta.clear();
        api_->sentDestinations.clear();
        api_->calls.clear();
        qint64 id = 0;
        ASSERT_EQ(model.sendChatMessage(c.chatId, QStringLiteral("abc"), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), &id),
                  0)
            << c.chatId;
        ASSERT_NE(id, 0);
        const MessagePtr message = model.findMessage(id);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->type, 1);
        EXPECT_EQ(message->deliveryStatus, 3);
        EXPECT_EQ(message->contentState, 4);
        EXPECT_EQ(message->senderMessageId, id);
        EXPECT_EQ(message->senderHash, myHash());
        EXPECT_EQ(message->contactId, kMyId);

        ASSERT_EQ(api_->sentMeta.size(), 1);
        const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
        EXPECT_EQ(hex(meta.text), QByteArray("61 62 63 00"));
        EXPECT_EQ(meta.mimeType, QByteArray("com.zorvek.textmessage"));
        EXPECT_EQ(meta.senderMessageId, id);
        EXPECT_EQ(meta.chatId, c.chatId);
        EXPECT_EQ(meta.isGroupChat, c.group);
        EXPECT_EQ(meta.groupId, c.group ? 900 : 0);
        EXPECT_TRUE(meta.previewUrl.isEmpty());
        EXPECT_EQ(api_->sentDestinations.first().receivers, c.receivers) << c.chatId;
        EXPECT_EQ(api_->sentDestinations.first().senderHash, myHash());
        // Not a forward: no priority.
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendTextMessage")), 1);
        EXPECT_EQ(added.last().at(1).toLongLong(), id);
    }
}

// Texts whose shared commit fails were never stored, yet they show already:
// each ends as a failed message, kept in the storage as it was typed, and
// goes on the person's retry. A retry whose own commit fails is failed again.
TEST_F(UserMessagesModelSendingTest, TextsWhoseCommitFailsEndFailedAndGoOnRetry)
{
    UserMessagesModel& model = start();
    QSignalSpy delivery(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);
    RefusedCommits refused(container_->database(), 0);
    ASSERT_TRUE(refused.hooked());
    struct Case
    {
        QString text;
        QString type;
        QByteArray storedType;  // a plain text is stored without its type
    };
    const Case cases[] = {
        {QStringLiteral("first words"), QStringLiteral("com.zorvek.textmessage"), QByteArray()},
        {QStringLiteral("sticker-data"), QStringLiteral("com.zorvek.stickermessage"),
         QByteArray("com.zorvek.stickermessage")},
        {QStringLiteral("and more"), QStringLiteral("com.zorvek.textmessage"), QByteArray()},
    };
    QList<qint64> ids;
    refused.refuse(1);
    for (const Case& c : cases) {
        QMetaObject::invokeMethod(
            &model,
            [&, c] {
                qint64 id = 0;
                EXPECT_EQ(model.sendChatMessage(1, c.text, c.type, CoreApi::SendOptions(), &id), 0);
                ids << id;
            },
            Qt::QueuedConnection);
    }
    runQueued();
    ASSERT_EQ(ids.size(), 3);
    ASSERT_EQ(refused.left(), 0) << "the group's commit was not refused";
    for (int i = 0; i < 3; ++i) {
        const qint64 id = ids.at(i);
        ASSERT_TRUE(model.findMessage(id)) << id;
        EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4) << id;
        const MessagePtr row = storedRow(id);
        ASSERT_TRUE(row) << "gone with the rollback: " << id;
        EXPECT_EQ(row->text, cases[i].text);
        EXPECT_EQ(row->content.fileMimeType, cases[i].storedType) << id;
        EXPECT_EQ(row->deliveryStatus, 4) << id;
        EXPECT_EQ(row->contentState, 4) << id;
        EXPECT_EQ(row->type, 1);
        EXPECT_EQ(row->senderMessageId, id);
        bool told = false;
        for (const QList<QVariant>& signal : delivery)
            told = told || (signal.at(0).toLongLong() == 1 && signal.at(1).toLongLong() == id);
        EXPECT_TRUE(told) << id;
    }
    // The ids are not given twice.
    qint64 next = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("after"), QStringLiteral("com.zorvek.textmessage"),
                                    CoreApi::SendOptions(), &next),
              0);
    runQueued();
    EXPECT_GT(next, ids.last());

    const qint64 id = ids.first();
    refused.refuse(1);
    const int posts = api_->sentMeta.size();
    model.startContentUploading(id);
    runQueued();
    EXPECT_EQ(refused.left(), 0);
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4);
    EXPECT_EQ(storedRow(id)->deliveryStatus, 4);

    model.startContentUploading(id);
    runQueued();
    ASSERT_EQ(api_->sentMeta.size(), posts + 2);
    EXPECT_EQ(api_->sentMeta.last().senderMessageId, id);
    EXPECT_EQ(hex(api_->sentMeta.last().text), hex(QByteArray("first words\0", 12)));
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 3);
    EXPECT_EQ(storedRow(id)->deliveryStatus, 3);
}

// When storing the text again fails too, it shows failed with no row behind
// it: its Retry stores it before it is posted, so that a text that went out
// is also here after a restart.
TEST_F(UserMessagesModelSendingTest, ATextWhoseSecondStoreFailsTooIsStoredByItsRetry)
{
    UserMessagesModel& model = start();
    // The text's commit and the commit that stores it again.
    RefusedCommits refused(container_->database(), 2);
    ASSERT_TRUE(refused.hooked());
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("typed once"), QStringLiteral("com.zorvek.textmessage"),
                                    CoreApi::SendOptions(), &id),
              0);
    runQueued();
    ASSERT_EQ(refused.left(), 0) << "both commits were not refused";
    ASSERT_FALSE(storedRow(id));
    ASSERT_TRUE(model.findMessage(id));
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4);

    // A Retry whose own commit fails leaves it failed, and still unstored.
    refused.refuse(1);
    model.startContentUploading(id);
    runQueued();
    EXPECT_EQ(refused.left(), 0);
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4);
    EXPECT_FALSE(storedRow(id));

    const int posts = api_->sentMeta.size();
    model.startContentUploading(id);
    runQueued();
    const MessagePtr row = storedRow(id);
    ASSERT_TRUE(row) << "posted without a row";
    EXPECT_EQ(row->text, QStringLiteral("typed once"));
    EXPECT_EQ(row->type, 1);
    EXPECT_EQ(row->senderMessageId, id);
    EXPECT_EQ(row->deliveryStatus, 3);
    EXPECT_EQ(row->contentState, 4);
    ASSERT_EQ(api_->sentMeta.size(), posts + 1);
    EXPECT_EQ(api_->sentMeta.last().senderMessageId, id);
    EXPECT_EQ(hex(api_->sentMeta.last().text), hex(QByteArray("typed once\0", 11)));
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 3);
}

// A text failed for the session keeps its id: the storage does not hand it
// to the next message, so each stays itself on screen and its Retry acts on
// it alone.
TEST_F(UserMessagesModelSendingTest, AMessageFailedForTheSessionKeepsItsIdFromTheNextOne)
{
    UserMessagesModel& model = start();
    const auto send = [&](const QString& text) {
        qint64 id = 0;
        EXPECT_EQ(model.sendChatMessage(1, text, QStringLiteral("com.zorvek.textmessage"), CoreApi::SendOptions(), &id),
                  0);
        runQueued();
        return id;
    };
    RefusedCommits refused(container_->database(), 2);
    ASSERT_TRUE(refused.hooked());
    const qint64 failed = send(QStringLiteral("lost once"));
    ASSERT_EQ(refused.left(), 0) << "both commits were not refused";
    ASSERT_FALSE(storedRow(failed));

    const qint64 next = send(QStringLiteral("sent after"));
    ASSERT_TRUE(storedRow(next));
    EXPECT_NE(next, failed);
    ASSERT_TRUE(model.findMessage(failed));
    EXPECT_EQ(model.findMessage(failed)->text, QStringLiteral("lost once"));
    EXPECT_EQ(model.findMessage(failed)->deliveryStatus, 4);
    EXPECT_EQ(model.findMessage(next)->text, QStringLiteral("sent after"));

    // The Retry stores and posts the failed text, and leaves the other be.
    const int posts = api_->sentMeta.size();
    model.startContentUploading(failed);
    runQueued();
    ASSERT_EQ(api_->sentMeta.size(), posts + 1);
    EXPECT_EQ(api_->sentMeta.last().senderMessageId, failed);
    EXPECT_EQ(hex(api_->sentMeta.last().text), hex(QByteArray("lost once\0", 10)));
    const MessagePtr row = storedRow(failed);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, QStringLiteral("lost once"));
    EXPECT_EQ(storedRow(next)->text, QStringLiteral("sent after"));
    EXPECT_EQ(storedRow(next)->deliveryStatus, 3);
}

// A text failed for the session has no row; the person can still delete it,
// either way, while the storage still fails, and its Retry is gone with it.
TEST_F(UserMessagesModelSendingTest, AMessageFailedForTheSessionCanBeDeleted)
{
    UserMessagesModel& model = start();
    struct Case
    {
        const char* way;
        std::function<void(qint64)> remove;
    };
    const Case cases[] = {
        {"for everyone", [&](qint64 id) { model.markMessagesRemoved(1, {id}); }},
        {"here only", [&](qint64 id) { model.deleteMessages(1, {id}); }},
    };
    QList<QList<qint64>> deleted;
    QList<int> results;
    QObject::connect(&model, &UserMessagesModel::callbackMessagesDeleted, &model,
                     [&](qlonglong, QList<qint64> ids, int) { deleted.append(ids); });
    QObject::connect(&model, &UserMessagesModel::markMessagesRemovedResult, &model,
                     [&](qlonglong, QList<CoreApi::MessageRemoveResultStruct> list) {
                         for (const CoreApi::MessageRemoveResultStruct& result : list)
                             results.append(result.result);
                     });
    for (const Case& c : cases) {
        RefusedCommits refused(container_->database(), 2);
        ASSERT_TRUE(refused.hooked());
        qint64 id = 0;
        ASSERT_EQ(model.sendChatMessage(1, QString::fromLatin1(c.way), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), &id),
                  0);
        runQueued();
        ASSERT_EQ(refused.left(), 0) << c.way;
        ASSERT_FALSE(storedRow(id)) << c.way;
        ASSERT_TRUE(model.findMessage(id)) << c.way;
        deleted.clear();
        results.clear();

        // Still refused, as a full disk goes on refusing: nothing is stored
        // to delete, so the deletion does not wait for the storage.
        refused.refuse(10);
        const int posts = api_->sentMeta.size();
        c.remove(id);
        runQueued();
        refused.refuse(0);
        EXPECT_FALSE(model.findMessage(id)) << c.way;
        EXPECT_EQ(deleted, QList<QList<qint64>>{{id}}) << c.way;
        // Asked of the service, the removal is a success; the service, which
        // never had it, is asked nothing.
        for (const int result : results)
            EXPECT_EQ(result, 0) << c.way;
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestDeleteMessages")), 0) << c.way;
        EXPECT_EQ(api_->sentMeta.size(), posts) << c.way;
        // Nothing of it is stored or posted afterwards.
        model.startContentUploading(id);
        runQueued();
        EXPECT_EQ(api_->sentMeta.size(), posts) << c.way;
        EXPECT_FALSE(storedRow(id)) << c.way;
    }
}

// A file whose row joins a batch that rolls back (a text's group commit held
// open) is reported failed by the message API, which dropped its upload: it
// shows failed with its Retry, and is still here after a restart.
TEST_F(UserMessagesModelSendingTest, AFileWhoseRowIsRolledBackIsStoredAgainAsFailed)
{
    UserMessagesModel& model = start();
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    const MessageContentInfo file = notesFile();
    RefusedCommits refused(container_->database(), 1);
    ASSERT_TRUE(refused.hooked());
    ASSERT_TRUE(storage_->beginBatchTransaction());
    ASSERT_EQ(model.sendChatMessageWithFile(1, QStringLiteral("notes"), file, 0, 0), 0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    const qint64 id = api_->sentMeta.last().senderMessageId;
    EXPECT_FALSE(storage_->endBatchTransaction());
    ASSERT_EQ(refused.left(), 0) << "the batch's commit was not refused";
    emit api_->callbackErrorOccurred(Api::OperationType::Upload, qulonglong(id), Api::Result::FileIoError, {});

    const MessagePtr row = storedRow(id);
    ASSERT_TRUE(row) << "gone with the rollback";
    EXPECT_EQ(row->type, 1);
    EXPECT_EQ(row->text, QStringLiteral("notes"));
    EXPECT_EQ(row->senderMessageId, id);
    EXPECT_EQ(row->content.fileMimeType, QByteArray("com.zorvek.filemessage"));
    EXPECT_EQ(row->content.contentFileName, file.contentFileName);
    EXPECT_EQ(row->deliveryStatus, 4);
    // Uploadable again: what the Retry starts from.
    EXPECT_EQ(row->contentState, 7);
    ASSERT_TRUE(model.findMessage(id));
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4);
    EXPECT_EQ(model.findMessage(id)->contentState, 7);

    model.startContentUploading(id);
    QCoreApplication::processEvents();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), 2);
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 3);

    // Not stored again either: failed for the session, and its Retry uploads
    // it only once its row is stored.
    refused.refuse(2);
    ASSERT_TRUE(storage_->beginBatchTransaction());
    ASSERT_EQ(model.sendChatMessageWithFile(1, QStringLiteral("again"), file, 0, 0), 0);
    const qint64 second = api_->sentMeta.last().senderMessageId;
    ASSERT_NE(second, id);
    EXPECT_FALSE(storage_->endBatchTransaction());
    ASSERT_EQ(refused.left(), 0);
    emit api_->callbackErrorOccurred(Api::OperationType::Upload, qulonglong(second), Api::Result::FileIoError, {});
    ASSERT_FALSE(storedRow(second));
    EXPECT_EQ(model.findMessage(second)->deliveryStatus, 4);
    const int uploads = api_->calls.count(QStringLiteral("requestSendFileMessage"));
    refused.refuse(1);
    model.startContentUploading(second);
    QCoreApplication::processEvents();
    EXPECT_EQ(refused.left(), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), uploads);
    EXPECT_FALSE(storedRow(second));
    EXPECT_EQ(model.findMessage(second)->deliveryStatus, 4);
    model.startContentUploading(second);
    QCoreApplication::processEvents();
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), uploads + 1);
    const MessagePtr secondRow = storedRow(second);
    ASSERT_TRUE(secondRow) << "uploaded without a row";
    EXPECT_EQ(secondRow->text, QStringLiteral("again"));
    EXPECT_EQ(secondRow->content.contentFileName, file.contentFileName);
}

// Whoever hears of a new message tells it on once its commit is made (the
// chats controller does, so that nothing unstored is shown as stored). A
// text or file kept as failed after its commit failed must still be heard
// of, once: else its conversation never shows what the person sent, while
// the chat list says "not sent".
TEST_F(UserMessagesModelSendingTest, AMessageKeptAfterItsCommitFailedIsAnnouncedOnceAfterTheRollback)
{
    UserMessagesModel& model = start();
    QList<qint64> heard;
    QObject::connect(&model, &UserMessagesModel::callbackMessageAdded, &model, [&](qlonglong, qlonglong id) {
        const auto tell = [&model, &heard, id] { model.afterCommit([&heard, id] { heard << id; }); };
        if (!model.beforeCommit(tell))
            QMetaObject::invokeMethod(&model, tell, Qt::QueuedConnection);
    });
    RefusedCommits refused(container_->database(), 0);
    ASSERT_TRUE(refused.hooked());
    const auto sendText = [&](const QString& text, QList<qint64>* ids) {
        qint64 id = 0;
        EXPECT_EQ(model.sendChatMessage(1, text, QStringLiteral("com.zorvek.textmessage"), CoreApi::SendOptions(), &id), 0);
        *ids << id;
    };
    struct Case
    {
        const char* what;
        int refusals;  // the commit, and the one that stores it again
        int texts;     // queued behind one another: one group commit
        bool file;
    };
    const Case cases[] = {
        {"a text alone, stored again as failed", 1, 1, false},
        {"a text alone, kept for the session", 2, 1, false},
        {"texts sharing a commit", 1, 3, false},
        {"texts sharing a commit, kept for the session", 2, 3, false},
        {"a file", 1, 0, true},
        {"a file, kept for the session", 2, 0, true},
    };
    for (const Case& c : cases) {
        heard.clear();
        QList<qint64> ids;
        refused.refuse(c.refusals);
        if (c.file) {
            ASSERT_EQ(model.sendChatMessageWithFile(1, QStringLiteral("notes"), notesFile(), 0, 0), 0) << c.what;
            ids << api_->sentMeta.last().senderMessageId;
        }
        for (int i = 0; i < c.texts; ++i) {
            QMetaObject::invokeMethod(
                &model, [&, i] { sendText(QStringLiteral("words %1").arg(i), &ids); }, Qt::QueuedConnection);
        }
        runQueued();
        EXPECT_EQ(refused.left(), 0) << c.what << ": not refused";
        for (const qint64 id : qAsConst(ids)) {
            ASSERT_TRUE(model.findMessage(id)) << c.what;
            EXPECT_EQ(model.findMessage(id)->deliveryStatus, 4) << c.what;
            EXPECT_EQ(heard.count(id), 1) << c.what << ", id " << id;
        }
        EXPECT_EQ(heard.size(), ids.size()) << c.what;
    }
}

// A file's uploading status and its queued upload are one commit, at its
// send and at its Retry: killed between two commits, the file would read as
// uploading with nothing to send it and no Retry.
TEST_F(UserMessagesModelSendingTest, AFilesUploadingStatusIsCommittedWithItsQueuedUpload)
{
    UserMessagesModel& model = start();
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    const MessageContentInfo file = notesFile();
    QList<bool> uncommitted;
    api_->onFileQueued = [&] {
        uncommitted.append(AbstractLocalStorage::batchTransactionActive(container_->database()));
    };

    ASSERT_EQ(model.sendChatMessageWithFile(1, QStringLiteral("notes"), file, 0, 0), 0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    const qint64 id = api_->sentMeta.last().senderMessageId;
    emit api_->callbackErrorOccurred(Api::OperationType::Upload, qulonglong(id), Api::Result::FileIoError, {});
    ASSERT_EQ(storedRow(id)->deliveryStatus, 4);
    model.startContentUploading(id);
    QCoreApplication::processEvents();

    EXPECT_EQ(uncommitted, (QList<bool>{true, true})) << "send, then Retry: queued after the status was committed";
    EXPECT_FALSE(AbstractLocalStorage::batchTransactionActive(container_->database()));
    const MessagePtr row = storedRow(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->deliveryStatus, 3);
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 3);
}

// A file of one's own stored as still on its way, with nothing queued to
// send it (left so by an older build, or by any other path): the page that
// shows it shows it failed, with the Retry an upload error gives it. One
// still queued is left on its way.
TEST_F(UserMessagesModelSendingTest, AnOwnFileLeftSendingWithNothingToSendItShowsFailedWithItsRetry)
{
    UserMessagesModel& model = start();
    struct Case
    {
        const char* name;
        QList<int> deliveryRows;
        QList<int> contentRows;
        bool queued;
        int delivery;
        int content;
        bool listedAsSending;
    };
    const Case cases[] = {
        {"file left uploading", {3}, {0}, false, 4, 7, false},
        {"file uploading and queued", {3}, {0}, true, 3, 0, true},
        {"file uploaded", {3, 0}, {0, 3}, false, 0, 3, false},
    };
    qint64 senderMessageId = 500;
    QHash<QString, qint64> ids;
    QList<qint64> page;
    for (const Case& c : cases) {
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = kMyId;
        info.text = QString::fromLatin1(c.name);
        info.type = 1;
        info.dateTime = at(senderMessageId);
        info.senderMessageId = ++senderMessageId;
        info.senderHash = myHash();
        qint64 id = 0;
        MessageContentInfo content = notesFile();
        content.contentFileName = QStringLiteral("/.chats/1/%1.txt").arg(senderMessageId);
        ASSERT_TRUE(writeFile(content.contentFileName, "notes"));
        ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, id, nullptr, false));
        QDateTime when = at(senderMessageId);
        for (int row : c.deliveryRows)
            ASSERT_TRUE(storage_->setMessageStatus(senderMessageId, myHash(), when = when.addSecs(1), qint8(row)));
        for (int row : c.contentRows)
            ASSERT_TRUE(storage_->addMessageStatus(senderMessageId, myHash(), when = when.addSecs(1), qint8(row)));
        if (c.queued)
            api_->queuedUploads.insert(senderMessageId);
        ids.insert(QString::fromLatin1(c.name), id);
        page.append(id);
    }

    QList<MessagePtr> sending;
    model.getChatSendingMessagesAmong(1, page, sending);
    QList<qint64> sendingIds;
    for (const MessagePtr& message : qAsConst(sending))
        sendingIds.append(message->id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = ids.value(QString::fromLatin1(c.name));
        const MessagePtr row = storedRow(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->deliveryStatus, c.delivery);
        EXPECT_EQ(row->contentState, c.content);
        EXPECT_EQ(model.findMessage(id)->deliveryStatus, c.delivery);
        EXPECT_EQ(sendingIds.contains(id), c.listedAsSending);
    }
    EXPECT_TRUE(api_->sentMeta.isEmpty()) << "nothing goes out unasked";

    // Its Retry sends it from its own path.
    const qint64 file = ids.value(QStringLiteral("file left uploading"));
    model.startContentUploading(file);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendFileMessage")),
              (QList<QVariantList>{{QStringLiteral("/.chats/1/501.txt"), false}}));
    EXPECT_EQ(storedRow(file)->deliveryStatus, 3);
}

// A forwarded picture waits, in memory, for its source's resizes; a stop of
// the client during that wait leaves it stored with no delivery status and
// nothing queued. After the restart it shows failed, and its Retry forwards
// it again from its source: never by uploading the file name the source's
// sender wrote, which may name any file of the container.
TEST_F(UserMessagesModelSendingTest, AForwardedPictureWhoseWaitWasCutShowsFailedAndItsRetryForwardsItFromItsSource)
{
    UserMessagesModel& first = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/3/private.txt"), "kept to oneself"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/s0.jpg"), "zero"));
    // An older picture, all fetched, whose sender named one of the source's
    // addresses among its own: not the source.
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/d0.jpg"), "other"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/d1.jpg"), "other"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/other.jpg"), "other"));
    const qint64 otherId = store(1, 76, at(1), "com.zorvek.imagemessage");
    ASSERT_NE(otherId, 0);
    QList<MessageResizeInfo> others{MessageResizeInfo(), MessageResizeInfo()};
    others[0].path = QStringLiteral("/.chats/1/.resizes/d0.jpg");
    others[0].state = 2;
    others[0].downloadUrl = "https://files.test/77/0";
    others[1].path = QStringLiteral("/.chats/1/.resizes/d1.jpg");
    others[1].state = 2;
    others[1].downloadUrl = "https://files.test/76/1";
    ASSERT_TRUE(storage_->setMessageResizes(otherId, others));
    ASSERT_TRUE(storage_->setMessageContentFileName(otherId, QStringLiteral("/.chats/1/other.jpg")));
    const qint64 sourceId = store(1, 77, at(1), "com.zorvek.imagemessage");
    ASSERT_NE(sourceId, 0);
    QList<MessageResizeInfo> resizes{MessageResizeInfo(), MessageResizeInfo()};
    resizes[0].path = QStringLiteral("/.chats/1/.resizes/s0.jpg");
    resizes[0].state = 2;
    resizes[0].downloadUrl = "https://files.test/77/0";
    resizes[1].path = QStringLiteral("s1.jpg");
    resizes[1].downloadUrl = "https://files.test/77/1";
    ASSERT_TRUE(storage_->setMessageResizes(sourceId, resizes));
    ASSERT_TRUE(storage_->setMessageContentFileName(sourceId, QStringLiteral("/.chats/3/private.txt")));

    QSignalSpy added(&first, &UserMessagesModel::callbackMessageAdded);
    ASSERT_EQ(first.forwardMessage(sourceId, 2), 0);
    ASSERT_EQ(added.count(), 1);
    const qint64 forwardId = added.first().at(1).toLongLong();
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestDownload")), 1);
    // Still waiting: on its way, in this session.
    QList<MessagePtr> sending;
    first.getChatSendingMessagesAmong(2, {forwardId}, sending);
    EXPECT_EQ(first.findMessage(forwardId)->deliveryStatus, 3);

    // The client stops during the wait; the next start has its own model.
    model_->deInitialize();
    model_.reset();
    UserMessagesModel& model = start();
    model.getChatSendingMessagesAmong(2, {forwardId}, sending);
    MessagePtr row = storedRow(forwardId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->deliveryStatus, 4);
    EXPECT_EQ(row->contentState, 7) << "no Retry without it";

    model.startContentUploading(forwardId);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestDownload")), 2) << "the source's resize is fetched again";
    EXPECT_EQ(model.findMessage(forwardId)->deliveryStatus, 3);
    // Cut again here, it still reads failed with its Retry.
    EXPECT_EQ(storedRow(forwardId)->deliveryStatus, 4);
    EXPECT_EQ(storedRow(forwardId)->contentState, 7);

    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/s1.jpg"), "one"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/photo.jpg"), "one"));
    const MessagePtr source = model.findMessage(sourceId);
    ASSERT_TRUE(source);
    source->content.resizes[1].path = QStringLiteral("/.chats/1/.resizes/s1.jpg");
    source->content.resizes[1].state = 2;
    source->content.contentFileName = QStringLiteral("/.chats/1/photo.jpg");
    emit model.resizeDownloadingResult(sourceId, 1, UserMessagesModelInterface::Success);
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestSendImageMessage"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().at(0).toStringList(),
              (QStringList{QStringLiteral("/.chats/2/.resizes/s0.jpg"), QStringLiteral("/.chats/2/.resizes/s1.jpg")}));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), 0);
    row = storedRow(forwardId);
    EXPECT_EQ(row->deliveryStatus, 3) << "stored on its way with its queued upload";
    EXPECT_EQ(row->contentState, 0);
    EXPECT_EQ(row->content.contentFileName, QStringLiteral("/.chats/2/photo.jpg"));
}

// A forwarded picture whose source is gone has nothing to be sent from: it
// is failed with no content, not as uploadable, so that its Retry says why
// instead of doing nothing (the screen offers an upload only at state 7).
// Gone before its page is shown after a restart, or between its failure and
// a press of its Retry: each ends so, told to the screen, nothing sent.
TEST_F(UserMessagesModelSendingTest, AForwardedPictureWhoseSourceIsGoneHasNoContentToSendAgain)
{
    for (const bool goneBeforeTheRestart : {true, false}) {
        SCOPED_TRACE(goneBeforeTheRestart ? "gone before the restart" : "gone after its failure");
        UserMessagesModel& first = start();
        const qint64 senderMessageId = goneBeforeTheRestart ? 81 : 82;
        const QByteArray address = "https://files.test/" + QByteArray::number(senderMessageId);
        const qint64 sourceId = store(1, senderMessageId, at(1), "com.zorvek.imagemessage");
        ASSERT_NE(sourceId, 0);
        // One resize fetched, one still to fetch: the forward waits.
        const QString fetched = QStringLiteral("/.chats/1/.resizes/s%1.jpg").arg(senderMessageId);
        ASSERT_TRUE(writeFile(fetched, "zero"));
        QList<MessageResizeInfo> resizes{MessageResizeInfo(), MessageResizeInfo()};
        resizes[0].path = fetched;
        resizes[0].state = 2;
        resizes[0].downloadUrl = address + "/0";
        resizes[1].path = QStringLiteral("s1.jpg");
        resizes[1].downloadUrl = address + "/1";
        ASSERT_TRUE(storage_->setMessageResizes(sourceId, resizes));
        ASSERT_TRUE(storage_->setMessageContentFileName(sourceId, QStringLiteral("/.chats/1/photo.jpg")));
        QSignalSpy added(&first, &UserMessagesModel::callbackMessageAdded);
        ASSERT_EQ(first.forwardMessage(sourceId, 2), 0);
        ASSERT_EQ(added.count(), 1);
        const qint64 forwardId = added.first().at(1).toLongLong();
        // Cut during its wait, as a stop of the client leaves it.
        model_->deInitialize();
        model_.reset();
        if (goneBeforeTheRestart) {
            ASSERT_TRUE(storage_->deleteMessage(senderMessageId, peerHash()));
        }

        UserMessagesModel& model = start();
        QSignalSpy told(&model, &UserMessagesModel::callbackMessageContentStateChanged);
        QList<MessagePtr> sending;
        model.getChatSendingMessagesAmong(2, {forwardId}, sending);
        runQueued();
        ASSERT_TRUE(storedRow(forwardId));
        EXPECT_EQ(storedRow(forwardId)->deliveryStatus, 4);
        if (!goneBeforeTheRestart) {
            EXPECT_EQ(storedRow(forwardId)->contentState, 7) << "its source is still here";
            ASSERT_TRUE(storage_->deleteMessage(senderMessageId, peerHash()));
            told.clear();
            model.startContentUploading(forwardId);
            runQueued();
        }
        EXPECT_EQ(model.findMessage(forwardId)->contentState, 4);
        EXPECT_EQ(storedRow(forwardId)->contentState, 4);
        EXPECT_EQ(model.findMessage(forwardId)->deliveryStatus, 4);
        bool heard = false;
        for (const QList<QVariant>& signal : told)
            heard = heard || signal.at(1).toLongLong() == forwardId;
        EXPECT_TRUE(heard) << "the screen still offers its upload";
        const int downloads = api_->calls.count(QStringLiteral("requestDownload"));
        model.startContentUploading(forwardId);
        runQueued();
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestDownload")), downloads);
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), 0);
        model_->deInitialize();
        model_.reset();
    }
}

// Stopped by a click while it waits for its source, a forwarded picture
// stays unsent when the source's resizes arrive, and reads failed with its
// Retry, which forwards it then.
TEST_F(UserMessagesModelSendingTest, AForwardedPictureStoppedWhileItWaitsStaysUnsentUntilItsRetry)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/w0.jpg"), "zero"));
    const qint64 sourceId = store(1, 79, at(1), "com.zorvek.imagemessage");
    ASSERT_NE(sourceId, 0);
    MessageResizeInfo resize;
    resize.path = QStringLiteral("w0.jpg");
    resize.downloadUrl = "https://files.test/79/0";
    ASSERT_TRUE(storage_->setMessageResizes(sourceId, {resize}));
    ASSERT_TRUE(storage_->setMessageContentFileName(sourceId, QStringLiteral("w0.jpg")));
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    ASSERT_EQ(model.forwardMessage(sourceId, 2), 0);
    ASSERT_EQ(added.count(), 1);
    const qint64 forwardId = added.first().at(1).toLongLong();

    EXPECT_TRUE(model.stopContentUploading(forwardId));
    const MessagePtr source = model.findMessage(sourceId);
    ASSERT_TRUE(source);
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/w.jpg"), "zero"));
    source->content.resizes[0].path = QStringLiteral("/.chats/1/.resizes/w0.jpg");
    source->content.resizes[0].state = 2;
    source->content.contentFileName = QStringLiteral("/.chats/1/w.jpg");
    emit model.resizeDownloadingResult(sourceId, 0, UserMessagesModelInterface::Success);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0) << "sent after its stop";
    const MessagePtr row = storedRow(forwardId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->deliveryStatus, 4);
    EXPECT_EQ(row->contentState, 7);

    model.startContentUploading(forwardId);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendFileMessage")), 0);
    EXPECT_EQ(storedRow(forwardId)->deliveryStatus, 3);
}

// Texts queued on the thread behind one another, as a burst of sends comes
// in, are one commit (a group commit); one sent on its own is one too.
TEST_F(UserMessagesModelSendingTest, TextsQueuedBehindATextShareItsCommit)
{
    UserMessagesModel& model = start();
    int commits = 0;
    sqlite3* db = container_->database().driver()->handle().value<sqlite3*>();
    ASSERT_NE(db, nullptr);
    sqlite3_commit_hook(
        db,
        [](void* counter) {
            ++*static_cast<int*>(counter);
            return 0;
        },
        &commits);
    QList<qint64> ids;
    const auto queueSend = [&](const QString& text) {
        QMetaObject::invokeMethod(
            &model,
            [&, text] {
                qint64 id = 0;
                EXPECT_EQ(model.sendChatMessage(1, text, QStringLiteral("com.zorvek.textmessage"),
                                                CoreApi::SendOptions(), &id),
                          0);
                ids << id;
            },
            Qt::QueuedConnection);
    };

    for (int i = 0; i < 5; ++i)
        queueSend(QStringLiteral("burst %1").arg(i));
    runQueued();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(storedCount(), 5);
    EXPECT_EQ(api_->sentMeta.size(), 5);

    queueSend(QStringLiteral("alone"));
    runQueued();
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(storedCount(), 6);
    sqlite3_commit_hook(db, nullptr, nullptr);
}

// Properties flag 5 marks the unencrypted groups and channels: their texts go
// in the clear, every other chat's encrypted, and files always encrypted.
TEST_F(UserMessagesModelSendingTest, TextsGoInTheClearToUnencryptedGroupsAndChannelsOnly)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(4, 1, 901), (5, 3, 902), "
                                       "(6, 3, 903), (7, 0, 904)")));
    chatInfo_->addChat(4, 1, 901).flag5 = true;
    chatInfo_->addChat(5, 3, 902).flag5 = true;
    chatInfo_->addChat(6, 3, 903);
    // Flag 5 of a single chat means nothing.
    FakeChatInfo::Chat& single = chatInfo_->addChat(7, 0, 904);
    single.membersHashes = {peerHash()};
    single.flag5 = true;
    struct Case
    {
        qint64 chatId;
        bool encrypted;
    };
    const Case cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, true}, {7, true}};
    for (const Case& c : cases) {
        api_->sentMeta.clear();
        ASSERT_EQ(model.sendChatMessage(c.chatId, QStringLiteral("abc"), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), nullptr),
                  0)
            << c.chatId;
        ASSERT_EQ(api_->sentMeta.size(), 1);
        EXPECT_EQ(api_->sentMeta.first().encrypted, c.encrypted) << c.chatId;
    }

    // A sticker is a text of another type.
    api_->sentMeta.clear();
    ASSERT_EQ(model.sendChatMessage(4, QStringLiteral("s"), QStringLiteral("com.zorvek.stickermessage"),
                                    CoreApi::SendOptions(), nullptr),
              0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_FALSE(api_->sentMeta.first().encrypted);

    // Only the encrypted upload carries a file body.
    api_->sentMeta.clear();
    MessageContentInfo file;
    file.fileMimeType = "com.zorvek.filemessage";
    file.contentFileName = QStringLiteral("/.chats/4/notes.txt");
    file.contentFileSize = 5;
    ASSERT_EQ(model.sendChatMessageWithFile(4, QStringLiteral("notes"), file, 0, 0), 0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_TRUE(api_->sentMeta.first().encrypted);
    EXPECT_TRUE(api_->sentMeta.first().isGroupChat);
}

TEST_F(UserMessagesModelSendingTest, AGroupChatWithoutServerIdGetsNothingStoredOrSent)
{
    UserMessagesModel& model = start();
    chatInfo_->addChat(2, 1, 0);
    qint64 id = 0;
    EXPECT_EQ(model.sendChatMessage(2, QStringLiteral("abc"), QStringLiteral("com.zorvek.textmessage"),
                                    CoreApi::SendOptions(), &id),
              3);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
}

// The single chat that a received message opened has no server id: the
// answer goes to its peer all the same.
TEST_F(UserMessagesModelSendingTest, AOneToOneChatWithoutServerIdSendsToItsPeer)
{
    UserMessagesModel& model = start();
    chatInfo_->addChat(1, 0, 0).membersHashes = {peerHash()};
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("abc"), QStringLiteral("com.zorvek.textmessage"),
                                    CoreApi::SendOptions(), &id),
              0);
    EXPECT_NE(id, 0);
    EXPECT_EQ(storedCount(), 1);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_EQ(api_->sentMeta.first().groupId, 0);
    EXPECT_FALSE(api_->sentMeta.first().isGroupChat);
    EXPECT_EQ(api_->sentDestinations.first().receivers, (QList<QByteArray>{peerHash(), myHash()}));
}

TEST_F(UserMessagesModelSendingTest, AReplyCarriesTheSendersIdsAndEntitiesTheContactHash)
{
    UserMessagesModel& model = start();
    const qint64 target = store(1, 4242, at(1));
    ASSERT_NE(target, 0);
    const MessagePtr stored = model.findMessage(target);
    ASSERT_TRUE(stored);

    CoreApi::SendOptions options;
    options.replyToMessageId = target;
    options.textEntities = R"({"entities":[{"begin":0,"end":2,"type":"mention","mention":{"contactId":2}}],"version":1})";
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("Hi"), QStringLiteral("com.zorvek.textmessage"), options, &id),
              0);
    const MessagePtr sent = model.findMessage(id);
    EXPECT_EQ(sent->replyMessageId, 4242);
    EXPECT_EQ(sent->replyMessageSenderHash, peerHash());

    const QByteArray body = api_->sentMeta.first().text;
    ASSERT_TRUE(body.startsWith(QByteArray("Hi\0", 3)));
    QDataStream stream(body.mid(3));
    // The sender's id of the message answered, not its local id.
    expectReplyTo(stream, 4242, peerHash());
    qint8 tag = 0;
    QByteArray entities;
    stream >> tag >> entities;
    EXPECT_EQ(tag, 3);
    EXPECT_TRUE(entities.contains("\"contactHash\"")) << entities.constData();
    EXPECT_FALSE(entities.contains("\"contactId\"")) << entities.constData();
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(api_->sentDestinations.first().mentionList, QList<QByteArray>{peerHash()});

    // A reply to a message that is gone goes out without one.
    options.replyToMessageId = 999999;
    options.textEntities.clear();
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("x"), QStringLiteral("com.zorvek.textmessage"), options, &id),
              0);
    EXPECT_EQ(hex(api_->sentMeta.last().text), QByteArray("78 00"));
}

TEST_F(UserMessagesModelSendingTest, OnlyATextThatIsOneLinkIsSentWithItsLink)
{
    UserMessagesModel& model = start();
    struct Case
    {
        QString text;
        bool linkPreview;
        bool linked;
    };
    const Case cases[] = {
        {QStringLiteral("https://example.com/a?b=1"), true, true},
        {QStringLiteral("see https://example.com/a?b=1"), true, false},
        {QStringLiteral("https://example.com/a?b=1"), false, false},
    };
    for (const Case& c : cases) {
        CoreApi::SendOptions options;
        options.linkPreview = c.linkPreview;
        ASSERT_EQ(model.sendChatMessage(1, c.text, QStringLiteral("com.zorvek.textmessage"), options, nullptr), 0);
        EXPECT_EQ(api_->sentMeta.last().previewUrl, c.linked ? c.text.toUtf8() : QByteArray()) << c.text.toStdString();
        // The link was found as an entity and travels with the text.
        EXPECT_TRUE(api_->sentMeta.last().text.startsWith(c.text.toUtf8() + '\0' + char(3)));
    }
}

TEST_F(UserMessagesModelSendingTest, AStickerGoesThroughTheInsertWithContent)
{
    UserMessagesModel& model = start();
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("sticker-data"), QStringLiteral("com.zorvek.stickermessage"),
                                    CoreApi::SendOptions(), &id),
              0);
    QSqlQuery query(container_->database());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT fileMimeType, contentFileName FROM Messages WHERE id = %1").arg(id)));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toByteArray(), QByteArray("com.zorvek.stickermessage"));
    EXPECT_TRUE(query.value(1).toString().isEmpty());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT fileMimeType FROM Messages WHERE id = %1")
                               .arg([&] {
                                   qint64 text = 0;
                                   model.sendChatMessage(1, QStringLiteral("t"), QStringLiteral("com.zorvek.textmessage"),
                                                         CoreApi::SendOptions(), &text);
                                   return text;
                               }())));
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.value(0).toByteArray().isEmpty());
}

TEST_F(UserMessagesModelSendingTest, AFileDescriptorComesFirstInTheBody)
{
    UserMessagesModel& model = start();
    MessageContentInfo file;
    file.originalFileName = QStringLiteral("photo.jpg");
    MessageResizeInfo small;
    small.width = 2;
    small.height = 1;
    small.format = 3;
    small.path = QStringLiteral("/.resizes/dir/small.jpg");
    small.downloadSize = 10;
    MessageResizeInfo large = small;
    large.width = 4;
    large.path = QStringLiteral("large.jpg");
    large.downloadSize = 30;
    file.resizes = {small, large};

    const FileDescriptor descriptor = UserMessagesModel::buildFileDescriptor(file);
    EXPECT_EQ(descriptor.resizePaths, (QStringList{small.path, large.path}));
    EXPECT_EQ(descriptor.totalSize, 40);
    const QByteArray body = model.buildMessageBody(QStringLiteral("a"), {}, 0, {}, descriptor.descriptor, nullptr);
    // "a", the terminator, tag 2, version 1, two resizes, then QString "photo.jpg" (UTF-16, length-prefixed).
    ASSERT_TRUE(body.startsWith(QByteArray::fromHex("6100020102")));
    QDataStream stream(body.mid(5));
    stream.setVersion(16);
    QString name;
    qint32 width = 0;
    qint32 height = 0;
    qint8 format = 0;
    QString resizeName;
    stream >> name >> width >> height >> format >> resizeName;
    EXPECT_EQ(name, QStringLiteral("photo.jpg"));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(format, 3);
    // Only the last path component leaves the device.
    EXPECT_EQ(resizeName, QStringLiteral("small.jpg"));
    stream >> width >> height >> format >> resizeName;
    EXPECT_EQ(width, 4);
    EXPECT_EQ(resizeName, QStringLiteral("large.jpg"));
    EXPECT_TRUE(stream.atEnd());
}

TEST_F(UserMessagesModelSendingTest, CallNoticesAreStoredAndSentAsTexts)
{
    UserMessagesModel& model = start();
    const qint64 missed = model.addMissedCallMessage(1, QStringLiteral("{\"call\":1}"), true);
    ASSERT_NE(missed, 0);
    EXPECT_EQ(model.findMessage(missed)->type, 1);
    EXPECT_EQ(model.findMessage(missed)->text, QStringLiteral("{\"call\":1}"));
    ASSERT_EQ(api_->sentMeta.size(), 1);
    EXPECT_EQ(api_->sentMeta.last().mimeType, QByteArray("com.zorvek.service.missedcall"));
    EXPECT_TRUE(api_->sentDestinations.last().silent);

    const qint64 conference = model.addConferenceCallStartedMessage(2);
    ASSERT_NE(conference, 0);
    EXPECT_EQ(model.findMessage(conference)->type, 3);
    EXPECT_EQ(model.findMessage(conference)->text, QStringLiteral("none"));
    ASSERT_EQ(api_->sentMeta.size(), 2);
    EXPECT_EQ(api_->sentMeta.last().mimeType, QByteArray("com.zorvek.service.conferencecall.started"));
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendTextMessage")), 2);
}

namespace {

CoreApi::ResizeInfoForSend userMessagesPlannedResize(int width, const QString& path)
{
    CoreApi::ResizeInfoForSend resize;
    resize.width = width;
    resize.height = width / 2;
    resize.path = path;
    return resize;
}

}  // namespace

TEST_F(UserMessagesModelSendingTest, AnImageIsSentFromItsResizesUnderAFreeName)
{
    UserMessagesModel& model = start();
    const QString small = QStringLiteral("/.tmp/small.jpg");
    const QString large = QStringLiteral("/.tmp/large.jpg");
    ASSERT_TRUE(writeFile(small, "thumb"));
    ASSERT_TRUE(writeFile(large, "the full image"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/photo.jpg"), "taken"));
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);

    ASSERT_EQ(model.sendChatImageMessageV3(1, QStringLiteral("look"), QStringLiteral("photo.jpg"),
                                           {userMessagesPlannedResize(100, small), userMessagesPlannedResize(800, large)},
                                           0, 0),
              0);
    ASSERT_EQ(added.count(), 1);
    const MessagePtr message = model.findMessage(added.first().at(1).toLongLong());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->content.contentFileName, QStringLiteral("/.chats/1/photo(1).jpg"));
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/1/photo(1).jpg")));
    EXPECT_EQ(message->content.thumbnail, QByteArray("thumb"));
    EXPECT_EQ(message->content.contentFileSize, 14);
    EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.imagemessage"));
    EXPECT_EQ(message->contentState, 0);
    EXPECT_EQ(message->deliveryStatus, 3);
    ASSERT_EQ(message->content.resizes.size(), 2);
    EXPECT_EQ(message->content.resizes.at(1).state, 2);

    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestSendImageMessage"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().at(0).toStringList(), (QStringList{small, large}));
    EXPECT_EQ(sent.first().at(1).toString(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(sent.first().at(2).toLongLong(), 5 + 14);
    EXPECT_EQ(api_->sentMeta.last().inlineData, QByteArray("thumb"));
    // The body: "look", the terminator, then the file descriptor first.
    EXPECT_TRUE(api_->sentMeta.last().text.startsWith(QByteArray("look\0\2\1\2", 8)));
}

// A forward of one's own sent picture that cannot be linked into its chat
// (the container refuses the write) keeps its source and its Retry: one's
// own picture has no addresses to be found by, but its file names it. Once
// the chat can be written, the Retry sends it; a forward whose source and
// file went since says it can no longer be sent.
TEST_F(UserMessagesModelSendingTest, AForwardOfOnesOwnPictureThatCouldNotBeLinkedIsSentByItsRetry)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/own0.jpg"), "thumb"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/own1.jpg"), "the full image"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/own.jpg"), "taken"));
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    ASSERT_EQ(model.sendChatImageMessageV3(1, {}, QStringLiteral("own.jpg"),
                                           {userMessagesPlannedResize(100, QStringLiteral("/.tmp/own0.jpg")),
                                            userMessagesPlannedResize(800, QStringLiteral("/.tmp/own1.jpg"))},
                                           0, 0),
              0);
    const qint64 sourceId = added.last().at(1).toLongLong();
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);

    // A file where the chat's directory must be: nothing can be linked there.
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/2"), "in the way"));
    ASSERT_EQ(model.forwardMessage(sourceId, 2), 0);
    const qint64 forwardId = added.last().at(1).toLongLong();
    ASSERT_NE(forwardId, sourceId);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);
    EXPECT_EQ(model.findMessage(forwardId)->deliveryStatus, 4);
    EXPECT_EQ(model.findMessage(forwardId)->contentState, 7) << "its source and file are here";
    EXPECT_EQ(storedRow(forwardId)->contentState, 7);

    ASSERT_TRUE(container_->removeFile(QStringLiteral("/.chats/2")));
    model.startContentUploading(forwardId);
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestSendImageMessage"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().at(0).toStringList(), (QStringList{QStringLiteral("/.chats/2/.resizes/own0.jpg"),
                                                             QStringLiteral("/.chats/2/.resizes/own1.jpg")}));
    EXPECT_EQ(storedRow(forwardId)->deliveryStatus, 3);

    // Blocked again, then the source's file goes.
    ASSERT_TRUE(container_->removeDirectory(QStringLiteral("/.chats/2"), true));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/2"), "in the way"));
    ASSERT_EQ(model.forwardMessage(sourceId, 2), 0);
    const qint64 second = added.last().at(1).toLongLong();
    ASSERT_EQ(model.findMessage(second)->contentState, 7);
    ASSERT_TRUE(container_->removeFile(QStringLiteral("/.chats/2")));
    ASSERT_TRUE(container_->removeFile(model.findMessage(sourceId)->content.contentFileName));
    model.startContentUploading(second);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 2);
    EXPECT_EQ(model.findMessage(second)->contentState, 4);
}

TEST_F(UserMessagesModelSendingTest, AnImageWithoutUsableResizesIsRefusedBeforeAnythingIsStored)
{
    UserMessagesModel& model = start();
    EXPECT_EQ(model.sendChatImageMessageV3(1, {}, QStringLiteral("p.jpg"), {}, 0, 0), 7);
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/small.jpg"), "thumb"));
    EXPECT_EQ(model.sendChatImageMessageV3(1, {}, QStringLiteral("p.jpg"),
                                           {userMessagesPlannedResize(100, QStringLiteral("/.tmp/small.jpg")),
                                            userMessagesPlannedResize(800, QStringLiteral("/.tmp/missing.jpg"))},
                                           0, 0),
              7);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    // The file sender's failure is the image sender's: chat 99 cannot hold a row.
    EXPECT_EQ(model.sendChatImageMessageV3(99, {}, QStringLiteral("p.jpg"),
                                           {userMessagesPlannedResize(100, QStringLiteral("/.tmp/small.jpg"))}, 0, 0),
              3);
}

TEST_F(UserMessagesModelSendingTest, AForwardedImageWaitsForItsSourcesResizes)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/s0.jpg"), "zero"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/s1.jpg"), "one"));
    const MessagePtr source = storeSourceImage(
        model, 77, {{QStringLiteral("/.tmp/s0.jpg"), 2}, {QStringLiteral("/.tmp/s1.jpg"), 1}}, QStringLiteral("/.tmp/s1.jpg"));
    ASSERT_TRUE(source);
    const qint64 sourceId = source->id;

    MessageContentInfo forwarded;
    forwarded.fileMimeType = "com.zorvek.imagemessage";
    forwarded.resizes = source->content.resizes;
    ASSERT_EQ(model.sendChatMessageWithFile(2, {}, forwarded, sourceId, 0), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
    // Another message's report changes nothing.
    emit model.resizeDownloadingResult(sourceId + 1000, 1, UserMessagesModelInterface::Success);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
    source->content.resizes[1].state = 2;
    emit model.resizeDownloadingResult(sourceId, 1, UserMessagesModelInterface::Success);
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);
    // Linked into the group chat's resizes directory; sent once only.
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/2/.resizes/s1.jpg")));
    emit model.resizeDownloadingResult(sourceId, 1, UserMessagesModelInterface::Success);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);

    // A failed resize marks the forward failed.
    source->content.resizes[1].state = 1;
    qint64 failedId = 0;
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    ASSERT_EQ(model.sendChatMessageWithFile(2, {}, forwarded, sourceId, 0), 0);
    failedId = added.last().at(1).toLongLong();
    source->content.resizes[1].state = 3;
    emit model.resizeDownloadingResult(sourceId, 1, UserMessagesModelInterface::Failed);
    EXPECT_EQ(model.findMessage(failedId)->deliveryStatus, 4);

    // A resize never fetched is fetched for the forward, which waits for it.
    source->content.resizes[1].state = 0;
    const int downloads = api_->calls.count(QStringLiteral("requestDownload"));
    ASSERT_EQ(model.sendChatMessageWithFile(2, {}, forwarded, sourceId, 0), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestDownload")), downloads + 1);
    EXPECT_EQ(source->content.resizes[1].state, 1);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);

    // A source that is gone.
    EXPECT_EQ(model.sendChatMessageWithFile(2, {}, forwarded, 987654321, 0), 9);
    EXPECT_EQ(model.findMessage(added.last().at(1).toLongLong())->deliveryStatus, 4);
}

TEST_F(UserMessagesModelSendingTest, AForwardedImageRemovedWhileItWaitsIsNeverSent)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.tmp/w0.jpg"), "zero"));
    const MessagePtr source =
        storeSourceImage(model, 78, {{QStringLiteral("/.tmp/w0.jpg"), 1}}, QStringLiteral("/.tmp/w0.jpg"));
    ASSERT_TRUE(source);
    const qint64 sourceId = source->id;
    MessageContentInfo forwarded;
    forwarded.fileMimeType = "com.zorvek.imagemessage";
    forwarded.resizes = source->content.resizes;
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);
    ASSERT_EQ(model.sendChatMessageWithFile(2, {}, forwarded, sourceId, 0), 0);
    ASSERT_FALSE(added.isEmpty());
    const qint64 forwardId = added.last().at(1).toLongLong();

    model.markMessagesRemoved(2, {forwardId});
    source->content.resizes[0].state = 2;
    emit model.resizeDownloadingResult(sourceId, 0, UserMessagesModelInterface::Success);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 0);
}

TEST_F(UserMessagesModelSendingTest, AServiceMessageToAContactIsPreparedButNeitherSentNorStored)
{
    UserMessagesModel& model = start();
    chatInfo_->addChat(5, 0, 700).membersHashes = {QByteArrayLiteral("stranger-hash")};
    const qint64 before = storedCount();
    const qint64 sequence = storage_->setMessagesSequence();
    ASSERT_NE(sequence, 0);

    const UserMessagesModel::PreparedServiceMessage known = model.sendServiceMessageToContact(
        peerHash(), QByteArrayLiteral("\x01\x02"), QStringLiteral("com.zorvek.service.groupchat.mutechanged"));
    EXPECT_EQ(known.meta.mimeType, QByteArray("com.zorvek.service.groupchat.mutechanged"));
    EXPECT_EQ(known.meta.text, QByteArray("\x01\x02"));
    EXPECT_EQ(known.meta.senderMessageId, sequence + 1);
    EXPECT_EQ(known.meta.chatId, 1);
    EXPECT_EQ(known.meta.groupId, 0);
    EXPECT_FALSE(known.meta.isGroupChat);
    EXPECT_TRUE(known.meta.contentFileName.isEmpty());
    EXPECT_TRUE(known.meta.senderDisplayName.isEmpty());
    EXPECT_TRUE(known.meta.inlineData.isEmpty());
    EXPECT_EQ(known.destination.senderHash, myHash());
    EXPECT_EQ(known.destination.receivers, QByteArrayList{peerHash()});

    // A chat with a hash the contacts model does not know is not looked up.
    const UserMessagesModel::PreparedServiceMessage stranger = model.sendServiceMessageToContact(
        QByteArrayLiteral("stranger-hash"), {}, QStringLiteral("com.zorvek.service.groupchat.mutechanged"));
    EXPECT_EQ(stranger.meta.chatId, 0);
    EXPECT_EQ(stranger.meta.senderMessageId, sequence + 2);

    // The mute notice reserves its id the same way and goes nowhere; its
    // payload is the qint64 chat id on the server and the quint32 state.
    LogCapture debug("c.mesgs.md", QtDebugMsg);
    model.sendGroupChatMuteChanged(900, 1);
    ASSERT_EQ(debug.lines().size(), 1);
    EXPECT_TRUE(debug.lines().first().endsWith(QStringLiteral("00 00 00 00 00 00 03 84 00 00 00 01")))
        << debug.lines().first().toStdString();
    EXPECT_EQ(storage_->setMessagesSequence(), sequence + 4);
    EXPECT_TRUE(api_->sentMeta.isEmpty());
    EXPECT_EQ(storedCount(), before);
}

TEST_F(UserMessagesModelSendingTest, DroppingAChatFromTheCacheKeepsTheOtherChatsMessages)
{
    UserMessagesModel& model = start();
    const qint64 first = store(1, 11, at(1));
    const qint64 second = store(1, 12, at(2));
    const qint64 other = store(2, 13, at(3));
    for (qint64 id : {first, second, other})
        ASSERT_TRUE(model.findMessage(id));
    ASSERT_TRUE(model.isCached(first));

    // By name, as the chats controller connects it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "dropChatFromCache", Qt::DirectConnection, Q_ARG(qlonglong, 1),
                                          Q_ARG(qlonglong, 900)));
    EXPECT_FALSE(model.isCached(first));
    EXPECT_FALSE(model.isCached(second));
    EXPECT_TRUE(model.isCached(other));
    EXPECT_EQ(model.cachedMessagesCount(), 1);
    // Still stored: a later look-up caches the message again.
    EXPECT_TRUE(model.findMessage(first));
    EXPECT_TRUE(model.isCached(first));
}

TEST_F(UserMessagesModelSendingTest, AForwardedContainerFileIsLinkedIntoTheChatAndSentAsAFile)
{
    UserMessagesModel& model = start();
    const QString path = QStringLiteral("/Documents/report.pdf");
    ASSERT_TRUE(writeFile(path, "the report"));
    ASSERT_TRUE(container_->setThumbnail(path, "thumb"));
    FileForwarderInterface& forwarder = model;

    ASSERT_EQ(forwarder.forwardFile(path, 1), 0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
    EXPECT_EQ(meta.contentFileName, QByteArray("report.pdf"));
    EXPECT_EQ(meta.inlineData, QByteArray("thumb"));
    EXPECT_EQ(meta.attributeFlags, 1);
    EXPECT_EQ(hex(meta.text), QByteArray("00"));
    // A forward goes with priority, from the chat's own link of the file.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSendFileMessage")),
              (QList<QVariantList>{{QStringLiteral("/.chats/1/report.pdf"), true}}));
    const MessagePtr message = model.findMessage(meta.senderMessageId);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->content.contentFileSize, 10);
    EXPECT_EQ(message->content.contentFileName, QStringLiteral("/.chats/1/report.pdf"));

    // A file that is not there cannot be linked: nothing is stored or sent.
    const qint64 before = storedCount();
    EXPECT_EQ(forwarder.forwardFile(QStringLiteral("/Documents/gone.pdf"), 1), 3);
    EXPECT_EQ(storedCount(), before);
    EXPECT_EQ(api_->sentMeta.size(), 1);
}

TEST_F(UserMessagesModelSendingTest, AForwardedImageNamesItsOwnLinkedFileNotTheSourcesName)
{
    UserMessagesModel& model = start();
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/3/private.txt"), "kept to oneself"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/r0.jpg"), "zero"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/.resizes/r1.jpg"), "one"));
    ASSERT_TRUE(writeFile(QStringLiteral("/.chats/1/photo.jpg"), "one"));
    // Not downloaded yet: the file name is still the one its sender wrote.
    const MessagePtr source = storeSourceImage(
        model, 78, {{QStringLiteral("r0.jpg"), 0}, {QStringLiteral("r1.jpg"), 0}}, QStringLiteral("/.chats/3/private.txt"));
    ASSERT_TRUE(source);
    const qint64 sourceId = source->id;
    QSignalSpy added(&model, &UserMessagesModel::callbackMessageAdded);

    ASSERT_EQ(model.forwardMessage(sourceId, 2), 0);
    ASSERT_EQ(added.count(), 1);
    const qint64 forwardId = added.first().at(1).toLongLong();
    // The downloads arrive: the source now names its own files.
    source->content.resizes[0].path = QStringLiteral("/.chats/1/.resizes/r0.jpg");
    source->content.resizes[0].state = 2;
    source->content.resizes[1].path = QStringLiteral("/.chats/1/.resizes/r1.jpg");
    source->content.resizes[1].state = 2;
    source->content.contentFileName = QStringLiteral("/.chats/1/photo.jpg");
    emit model.resizeDownloadingResult(sourceId, 1, UserMessagesModelInterface::Success);
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestSendImageMessage")), 1);

    const MessagePtr forward = model.findMessage(forwardId);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->content.contentFileName, QStringLiteral("/.chats/2/photo.jpg"));
    const MessagePtr row = storedRow(forwardId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->content.contentFileName, QStringLiteral("/.chats/2/photo.jpg"));
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/.chats/2/photo.jpg")));
}

// A text the service turned away for good goes again, on the user's retry,
// as it went the first time: same sender id, body, type and link; once.
TEST_F(UserMessagesModelSendingTest, ARefusedTextIsPostedAgainAsItWentOnce)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    UserMessagesModel& model = start();
    const QString link = QStringLiteral("https://example.com/a?b=1");
    // As the chats controller sends a typed text: with its link's preview.
    CoreApi::SendOptions options;
    options.linkPreview = true;
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, link, QStringLiteral("com.zorvek.textmessage"), options, &id), 0);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    const CoreApi::ApiV2::MessageMetaInfo first = api_->sentMeta.first();
    model.onErrorOccurred(Api::OperationType::Upload, qulonglong(id), Api::Result::LogicError, QByteArray());
    ASSERT_EQ(storedRow(id)->deliveryStatus, 4);
    QSignalSpy delivery(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    model.startContentUploading(id);
    // Queued again and uploading: a second retry finds nothing to do.
    model.startContentUploading(id);

    ASSERT_EQ(api_->sentMeta.size(), 2);
    const CoreApi::ApiV2::MessageMetaInfo& again = api_->sentMeta.last();
    EXPECT_EQ(again.senderMessageId, id);
    EXPECT_EQ(again.text, first.text);
    EXPECT_EQ(again.mimeType, QByteArray("com.zorvek.textmessage"));
    ASSERT_EQ(first.previewUrl, link.toUtf8());
    EXPECT_EQ(again.previewUrl, first.previewUrl);
    EXPECT_EQ(again.chatId, 1);
    EXPECT_EQ(api_->sentDestinations.last().receivers, (QList<QByteArray>{peerHash(), myHash()}));
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestSendFileMessage")).isEmpty());
    EXPECT_EQ(model.findMessage(id)->deliveryStatus, 3);
    EXPECT_EQ(storedRow(id)->deliveryStatus, 3);
    EXPECT_EQ(delivery.size(), 1);
}

// The service has the text; an edit of it is turned away for good, or its
// commit is lost. The message stays sent (its own status goes on following
// the receiver's reports), the edited text is shown failed with its Retry,
// also after a restart, and that Retry sends the edit again, once: posted
// again instead, the receiver, who has the message, would get it twice, or
// the service would take it for a repeat and the edit would never go.
TEST_F(UserMessagesModelSendingTest, AFailedEditOfAPostedTextLeavesItSentAndItsRetrySendsTheEditAgain)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    UserMessagesModel& model = start();
    struct Case
    {
        const char* what;
        int before;  // the delivery status when the edit is made
        Api::Result failure;
    };
    const Case cases[] = {
        {"uploaded, the edit refused for good", 0, Api::Result::LogicError},
        {"delivered, the edit refused for good", 1, Api::Result::LogicError},
        {"read, the edit's commit lost", 2, Api::Result::FileIoError},
    };
    qint64 serverId = 8000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 id = 0;
        ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("first words"), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), &id),
                  0);
        emit api_->callbackServerMessageIdRecieved(id, ++serverId);
        emit api_->callbackUploadingComplete(qulonglong(id), at(10));
        api_->queuedUploads.remove(id);
        if (c.before != 0)
            model.onMessageStatusesReceivedNotify({CoreApi::ApiV2::MessageStatusV2{myHash(), id, c.before, at(11)}});
        ASSERT_EQ(model.findMessage(id)->deliveryStatus, c.before);

        ASSERT_EQ(model.editMessage(id, QStringLiteral("second words"), QByteArray()), 0);
        ASSERT_EQ(api_->sentMeta.last().editMessageId, serverId);
        api_->queuedUploads.remove(id);
        QSignalSpy delivery(&model, &UserMessagesModel::callbackMessageDeliveryStatusChanged);
        model.onErrorOccurred(Api::OperationType::Upload, qulonglong(id), c.failure, QByteArray());

        // Shown failed (4), with the edited text; the row stays sent.
        int shown = -1;
        ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, 4);
        EXPECT_EQ(delivery.size(), 1) << "the screen was not told";
        const MessagePtr row = storedRow(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->deliveryStatus, c.before);
        EXPECT_EQ(row->serverMessageId, serverId);
        EXPECT_EQ(row->text, QStringLiteral("second words"));
        // The receiver reading the message does not take the failure away.
        model.onMessageStatusesReceivedNotify({CoreApi::ApiV2::MessageStatusV2{myHash(), id, 2, at(12)}});
        ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, 4);
        {
            std::shared_ptr<UserMessagesModel> restarted = makeModel();
            ASSERT_EQ(restarted->getMessageDeliveryStatus(id, shown), 0);
            EXPECT_EQ(shown, 4) << "a restart shows it sent: the edit is lost";
            CoreApi::MessageInfo info;
            ASSERT_EQ(restarted->getMessageInfo(id, info), 0);
            EXPECT_EQ(info.deliveryStatus, 4);
            EXPECT_EQ(info.text, QStringLiteral("second words"));
        }

        const int sent = api_->sentMeta.size();
        model.startContentUploading(id);
        // Sent again and queued: a second Retry finds nothing to do.
        model.startContentUploading(id);
        ASSERT_EQ(api_->sentMeta.size(), sent + 1);
        const CoreApi::ApiV2::MessageMetaInfo& again = api_->sentMeta.last();
        EXPECT_EQ(again.editMessageId, serverId) << "posted again as a new message";
        EXPECT_EQ(again.senderMessageId, id);
        EXPECT_EQ(again.mimeType, QByteArray("com.zorvek.textmessage"));
        EXPECT_TRUE(again.text.startsWith(QByteArray("second words\0", 13)));
        EXPECT_EQ(api_->sentDestinations.last().receivers, (QList<QByteArray>{peerHash(), myHash()}));
        ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, 2) << "read, as the receiver told";
        EXPECT_EQ(storedRow(id)->deliveryStatus, 2);

        emit api_->callbackUploadingComplete(qulonglong(id), at(20));
        api_->queuedUploads.remove(id);
        ASSERT_EQ(model.getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, 2);
        {
            std::shared_ptr<UserMessagesModel> restarted = makeModel();
            ASSERT_EQ(restarted->getMessageDeliveryStatus(id, shown), 0);
            EXPECT_EQ(shown, 2) << "still failed after a restart";
        }
    }
}

// Failed as an earlier version stored a failed edit (the message's delivery
// status 4): a message the service has is sent again as its edit.
TEST_F(UserMessagesModelSendingTest, AStoredFailedMessageTheServiceHasIsSentAgainAsItsEdit)
{
    NewMessageInfo info;
    info.chatId = 1;
    info.contactId = kMyId;
    info.type = 1;
    info.text = QStringLiteral("Hi there");
    info.dateTime = at(2);
    info.senderMessageId = 81;
    info.senderHash = myHash();
    qint64 stored = 81;
    ASSERT_TRUE(storage_->addNewMessage(info, stored, true));
    ASSERT_TRUE(storage_->addServerMessageId(81, 9100));
    storage_->setMessageStatus(81, myHash(), at(3), 4);
    UserMessagesModel& model = start();

    model.startContentUploading(81);
    ASSERT_EQ(api_->sentMeta.size(), 1);
    const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
    EXPECT_EQ(meta.editMessageId, 9100) << "posted again as a new message";
    EXPECT_EQ(meta.senderMessageId, 81);
    EXPECT_TRUE(meta.text.startsWith(QByteArray("Hi there\0", 9)));
    EXPECT_EQ(model.findMessage(81)->deliveryStatus, 3);
}

// Removed for everyone while its post waited, then refused for good: the
// service never had it, so nothing of it stays and a retry posts nothing.
TEST_F(UserMessagesModelSendingTest, ATextRemovedBeforeItsPostIsRefusedLeavesNothing)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    UserMessagesModel& model = start();
    qint64 id = 0;
    ASSERT_EQ(model.sendChatMessage(1, QStringLiteral("oops"), QStringLiteral("com.zorvek.textmessage"),
                                    CoreApi::SendOptions(), &id),
              0);
    model.markMessagesRemoved(1, {id});
    ASSERT_TRUE(storedRow(id));
    ASSERT_EQ(storedRow(id)->content.fileMimeType, QByteArray("com.zorvek.removedmessagehidden"));

    model.onErrorOccurred(Api::OperationType::Upload, qulonglong(id), Api::Result::LogicError, QByteArray());

    EXPECT_FALSE(storedRow(id));
    const int posts = api_->sentMeta.size();
    model.startContentUploading(id);
    EXPECT_EQ(api_->sentMeta.size(), posts);
}

// Read back from the storage, where a plain text keeps no type: only an own
// text in the refused state is posted again, with the message it answers.
TEST_F(UserMessagesModelSendingTest, AStoredTextIsPostedAgainOnlyWhenItsOwnAndRefused)
{
    const qint64 target = store(1, 4242, at(1));
    ASSERT_NE(target, 0);
    struct Case
    {
        qint64 senderMessageId;
        bool own;
        int deliveryStatus;
        bool posted;
    };
    const Case cases[] = {
        {71, true, 4, true},
        {72, true, 3, false},   // still queued
        {73, true, 0, false},   // on the service already
        {74, false, 4, false},  // someone else's
    };
    for (const Case& c : cases) {
        NewMessageInfo info;
        info.chatId = 1;
        info.contactId = c.own ? kMyId : kPeerId;
        info.type = c.own ? 1 : 0;
        info.text = QStringLiteral("Hi");
        info.dateTime = at(2);
        info.senderMessageId = c.senderMessageId;
        info.senderHash = c.own ? myHash() : peerHash();
        info.replyMessageId = 4242;
        info.replyMessageSenderHash = peerHash();
        qint64 stored = c.senderMessageId;
        ASSERT_TRUE(storage_->addNewMessage(info, stored, true));
        storage_->setMessageStatus(c.senderMessageId, info.senderHash, at(3), qint8(c.deliveryStatus));
    }
    UserMessagesModel& model = start();
    for (const Case& c : cases) {
        api_->sentMeta.clear();
        api_->sentDestinations.clear();
        model.startContentUploading(c.senderMessageId);
        ASSERT_EQ(api_->sentMeta.size(), c.posted ? 1 : 0) << c.senderMessageId;
        EXPECT_EQ(storedRow(c.senderMessageId)->deliveryStatus, c.posted ? 3 : c.deliveryStatus) << c.senderMessageId;
        if (!c.posted)
            continue;
        const CoreApi::ApiV2::MessageMetaInfo& meta = api_->sentMeta.first();
        EXPECT_EQ(meta.senderMessageId, c.senderMessageId);
        EXPECT_EQ(meta.mimeType, QByteArray("com.zorvek.textmessage"));
        EXPECT_TRUE(meta.previewUrl.isEmpty());
        // "Hi", then the reply: the answered message's sender id and hash.
        ASSERT_TRUE(meta.text.startsWith(QByteArray("Hi\0", 3)));
        QDataStream stream(meta.text.mid(3));
        expectReplyTo(stream, 4242, peerHash());
        EXPECT_TRUE(stream.atEnd()) << meta.text.toHex(' ').constData();
        EXPECT_EQ(api_->sentDestinations.first().senderHash, myHash());
    }
}

// The service answered the post, and the answer's commit (the server id, the
// delivery status, the date, the content state, and the queued upload's
// removal) rolls back. The post went out and its upload is gone: the message
// stays sent, also for what a restart reads, or a text would read as on its
// way with nothing to send it, and a file would show failed with a Retry that
// posts it a second time.
TEST_F(UserMessagesModelSendingTest, APostAnsweredInACommitThatRollsBackStaysSent)
{
    UserMessagesModel& model = start();
    RefusedCommits refused(container_->database(), 0);
    ASSERT_TRUE(refused.hooked());
    struct Case
    {
        const char* what;
        qint64 chatId;
        bool file;
        int delivery;  // uploaded, or read when sent to oneself
        int content;   // available, or none for a text
    };
    const Case cases[] = {
        {"a text", 1, false, 0, 4},
        {"a file", 1, true, 0, 3},
        {"a text to oneself", 3, false, 2, 4},
    };
    qint64 serverId = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 id = 0;
        if (c.file) {
            ASSERT_TRUE(writeFile(notesFile().contentFileName, "notes"));
            ASSERT_EQ(model.sendChatMessageWithFile(c.chatId, QStringLiteral("notes"), notesFile(), 0, 0), 0);
            id = api_->sentMeta.last().senderMessageId;
        } else {
            ASSERT_EQ(model.sendChatMessage(c.chatId, QStringLiteral("sent once"),
                                            QStringLiteral("com.zorvek.textmessage"), CoreApi::SendOptions(), &id),
                      0);
        }
        runQueued();
        ASSERT_TRUE(storedRow(id));
        ASSERT_EQ(storedRow(id)->deliveryStatus, 3);
        const QDateTime created = at(100 + serverId - 7000);

        refused.refuse(1);
        ASSERT_TRUE(storage_->beginBatchTransaction());
        emit api_->callbackServerMessageIdRecieved(id, ++serverId);
        emit api_->callbackUploadingComplete(qulonglong(id), created);
        EXPECT_FALSE(storage_->endBatchTransaction());
        ASSERT_EQ(refused.left(), 0) << "the answer's commit was not refused";
        runQueued();
        // The message API has removed the upload, with its row.
        api_->queuedUploads.remove(id);

        const MessagePtr shown = model.findMessage(id);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->deliveryStatus, c.delivery);
        const MessagePtr row = storedRow(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->deliveryStatus, c.delivery) << "read after a restart as still on its way";
        EXPECT_EQ(row->contentState, c.content);
        EXPECT_EQ(row->serverMessageId, serverId);
        EXPECT_EQ(row->dateTime, created);

        // What the next start shows: sent, not on its way, not failed with
        // a Retry (delivery 4, content 7).
        std::shared_ptr<UserMessagesModel> reader = makeModel();
        QList<MessagePtr> sending;
        reader->getChatSendingMessagesAmong(c.chatId, {id}, sending);
        EXPECT_TRUE(sending.isEmpty());
        ASSERT_TRUE(reader->findMessage(id));
        EXPECT_EQ(reader->findMessage(id)->deliveryStatus, c.delivery);
        EXPECT_EQ(reader->findMessage(id)->contentState, c.content);
    }
}

// An edit, or a removal for everyone, made while the text's post waited for
// its answer goes out with the answer, inside the answer's commit. When that
// commit rolls back, the service still has the post: the message stays sent,
// and the edit goes out once from a commit of its own, its queued request
// stored until its answer. Shown failed instead, the message's Retry would
// post the text again under its sender id and the edit would never go. When
// that commit rolls back as well, the edit fails as any edit does, once. An
// edit the person makes right after the rollback carries the newest text: it
// goes alone.
TEST_F(UserMessagesModelSendingTest, AnEditHeldForThePostsAnswerGoesOnceWhenTheAnswersCommitRollsBack)
{
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    UserMessagesModel& model = startOnTheMessageApi();
    RefusedCommits refused(container_->database(), 0);
    ASSERT_TRUE(refused.hooked());
    struct Case
    {
        const char* what;
        bool removal;
        QByteArray sentType;
        QByteArray sentText;
        bool ownCommitRefused;  // the edit's own commit, after the answer's
        bool editedMeanwhile;   // "third words", before the edit goes again
    };
    const Case cases[] = {
        {"an edit", false, "com.zorvek.textmessage", "second words", false, false},
        {"a removal for everyone", true, "com.zorvek.removedmessage", "*removed*", false, false},
        {"an edit whose own commit rolls back too", false, {}, {}, true, false},
        {"an edit followed by another right after the rollback", false, "com.zorvek.textmessage", "third words",
         false, true},
    };
    qint64 serverId = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy errors(messageApi_.get(), &Api::callbackErrorOccurred);
        qint64 id = 0;
        ASSERT_EQ(model.sendChatMessage(4, QStringLiteral("first words"), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), &id),
                  0);
        runQueued();
        ASSERT_EQ(client_->postsOf(id).size(), 1);
        if (c.removal)
            model.markMessagesRemoved(4, {id});
        else
            ASSERT_EQ(model.editMessage(id, QStringLiteral("second words"), QByteArray()), 0);
        runQueued();
        ASSERT_EQ(client_->postsOf(id).size(), 1) << "the edit went before the post had a server id";

        refused.refuse(1);
        emit client_->callbackSendMessageResult(id, CoreApi::ApiV2::Success, ++serverId, at(50));
        ASSERT_EQ(refused.left(), 0) << "the answer's commit was not refused";
        refused.refuse(c.ownCommitRefused ? 1 : 0);
        if (c.editedMeanwhile) {
            ASSERT_EQ(model.editMessage(id, QStringLiteral("third words"), QByteArray()), 0);
        }
        runQueued();
        ASSERT_EQ(refused.left(), 0);
        if (c.ownCommitRefused) {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.first().at(2).value<Api::Result>(), Api::Result::FileIoError);
            EXPECT_EQ(client_->postsOf(id).size(), 1);
            EXPECT_EQ(storedUploadRows(), 0);
            runQueued();
            EXPECT_EQ(errors.count(), 1) << "sent again and again";
            EXPECT_EQ(client_->postsOf(id).size(), 1);
            continue;
        }

        EXPECT_EQ(errors.count(), 0) << "reported failed";
        const QList<FakeMessageServiceClient::Post> posts = client_->postsOf(id);
        ASSERT_EQ(posts.size(), 2) << "the edit was not sent again";
        EXPECT_EQ(posts.at(1).info.editMessageIdCopy, serverId);
        EXPECT_TRUE(posts.at(1).data.contains(c.sentType));
        EXPECT_TRUE(posts.at(1).data.contains(c.sentText));
        EXPECT_EQ(storedUploadRows(), 1) << "the edit's request is not kept until its answer";
        const MessagePtr row = storedRow(id);
        if (c.removal) {
            EXPECT_FALSE(row) << "the hidden row of the removal came back";
        } else {
            ASSERT_TRUE(row);
            EXPECT_EQ(row->deliveryStatus, 0);
            EXPECT_EQ(row->serverMessageId, serverId);
            EXPECT_EQ(row->text, QString::fromUtf8(c.sentText));
            ASSERT_TRUE(model.findMessage(id));
            EXPECT_EQ(model.findMessage(id)->deliveryStatus, 0);
        }

        emit client_->callbackSendMessageResult(id, CoreApi::ApiV2::Success, serverId, at(60));
        runQueued();
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(client_->postsOf(id).size(), 2);
        EXPECT_EQ(storedUploadRows(), 0) << "a restart would send the edit again";
        if (!c.removal) {
            ASSERT_TRUE(storedRow(id));
            EXPECT_EQ(storedRow(id)->deliveryStatus, 0);
        }
    }
}

// The client stops after the answer's commit rolled back and before the held
// edit went again: the service has the post, not the edit. What the next
// start reads is the edited text shown failed, whose Retry sends the edit;
// read as sent, the edit would be lost. Sent again before the stop, it
// leaves nothing failed.
TEST_F(UserMessagesModelSendingTest, AHeldEditStoppedBeforeItWentAgainIsReadFailedAndItsRetrySendsIt)
{
    UserMessagesModel& model = startOnTheMessageApi();
    RefusedCommits refused(container_->database(), 0);
    ASSERT_TRUE(refused.hooked());
    qint64 serverId = 7100;
    // Stopped last: the live model goes with the stop.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped before it went again" : "sent again before the stop");
        qint64 id = 0;
        ASSERT_EQ(model.sendChatMessage(4, QStringLiteral("first words"), QStringLiteral("com.zorvek.textmessage"),
                                        CoreApi::SendOptions(), &id),
                  0);
        runQueued();
        ASSERT_EQ(model.editMessage(id, QStringLiteral("second words"), QByteArray()), 0);
        runQueued();
        refused.refuse(1);
        emit client_->callbackSendMessageResult(id, CoreApi::ApiV2::Success, ++serverId, at(50));
        ASSERT_EQ(refused.left(), 0) << "the answer's commit was not refused";
        if (!stopped)
            runQueued();
        ASSERT_EQ(client_->postsOf(id).size(), stopped ? 1 : 2);

        std::shared_ptr<UserMessagesModel> restarted = makeModel();
        int shown = -1;
        ASSERT_EQ(restarted->getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, stopped ? 4 : 0);
        ASSERT_TRUE(restarted->findMessage(id));
        EXPECT_EQ(restarted->findMessage(id)->text, QStringLiteral("second words"));
        EXPECT_EQ(restarted->findMessage(id)->serverMessageId, serverId);
        if (stopped) {
            // The live model is gone: its second send never runs.
            model_->deInitialize();
            model_.reset();
        }
        api_->sentMeta.clear();
        restarted->startContentUploading(id);
        if (!stopped) {
            EXPECT_TRUE(api_->sentMeta.isEmpty()) << "sent a second time";
            // Answered, the edit lets the next post go.
            emit client_->callbackSendMessageResult(id, CoreApi::ApiV2::Success, serverId, at(60));
            runQueued();
            continue;
        }
        ASSERT_EQ(api_->sentMeta.size(), 1);
        EXPECT_EQ(api_->sentMeta.first().editMessageId, serverId) << "posted again as a new message";
        EXPECT_TRUE(api_->sentMeta.first().text.startsWith(QByteArray("second words\0", 13)));
        ASSERT_EQ(restarted->getMessageDeliveryStatus(id, shown), 0);
        EXPECT_EQ(shown, 0);
    }
}
