/*
 * Builds a model over a real container file in a temporary directory and over fakes for what lies
 * outside it, and takes it all down again. SetUp opens the container, then the storages on its
 * database, then inserts the rows and fills the matching fakes. A test calls start(), which builds
 * the model through makeModel() and initializes it. The store helpers write through the message
 * storage rather than the model, so a test can prepare rows the model has not been told about.
 */
#include "usermessagesmodelfixture.h"

#include <QSignalSpy>
#include <QSqlQuery>

// A failed ASSERT here leaves SetUp at once; GoogleTest then skips the test body but still runs
// TearDown, which therefore has to cope with members that are still null.
void UserMessagesModelFixture::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("container.bin"));
    container_ = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    // The spy is attached before the call because the result is expected by the time
    // createContainer() returns: no event loop runs in between.
    QSignalSpy created(container_.get(), &CoreApi::CryptoContainer::callbackCreateContainerResult);
    container_->createContainer(path, QStringLiteral("secret"), 1048576);
    ASSERT_EQ(created.count(), 1);
    ASSERT_TRUE(container_->isOpen());

    const QSqlDatabase db = container_->database();
    // The storages share the container's connection, so their writes and the raw SQL of execSql()
    // act on the same database.
    chatsStorage_ = std::make_shared<ChatsLocalStorage>(nullptr, db);
    contactsStorage_ = std::make_shared<LocalContactsStorage>(nullptr, db);
    storage_ = std::make_shared<LocalMessagesStorage>(nullptr, db, container_, reports_);
    for (CoreComponent* component : std::initializer_list<CoreComponent*>{
             chatsStorage_.get(), contactsStorage_.get(), storage_.get(), api_.get()})
        ASSERT_TRUE(component->initialize());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(1, 0, 0), (2, 1, 900), "
                                          "(3, 0, 0)")));
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)")));

    contacts_ = std::make_shared<FakeContactIdHashConverter>(kMyId, myHash());
    contacts_->addContact(kPeerId, peerHash());
    ASSERT_TRUE(contacts_->initialize());
    // The fake look-ups repeat the ids and the server id 900 of the rows inserted above; a chat
    // present on only one side would be known to the model but not to the storage, or the reverse.
    chatInfo_->addChat(1, 0).membersHashes = {peerHash(), myHash()};
    chatInfo_->addChat(2, 1, 900).membersHashes = {peerHash(), myHash()};
    chatInfo_->addChat(3, 2).membersHashes = {myHash()};
}

void UserMessagesModelFixture::TearDown()
{
    // The model goes first, since it holds references to the storages and the container; the
    // container goes last, after those that use its database. The null check covers tests that
    // never called start().
    if (model_ && model_->isInitialized())
        model_->deInitialize();
    model_.reset();
    storage_.reset();
    contactsStorage_.reset();
    chatsStorage_.reset();
    container_.reset();
}

std::shared_ptr<UserMessagesModel> UserMessagesModelFixture::makeModel(
    std::shared_ptr<UserMessagesModel::MessageApi> messageApi)
{
    // The getter captures its own shared pointer, not the fixture, so it keeps the fake alive for
    // as long as the provider keeps the getter.
    std::weak_ptr<ChatInfoInterface> weak = chatInfo_;
    std::shared_ptr<FakeChatInfo> chatInfo = chatInfo_;
    if (!messageApi)
        messageApi = api_;
    return std::make_shared<UserMessagesModel>(nullptr, messageApi, storage_, pushStorage_, contacts_, container_,
                                               nullptr, nullptr,
                                               ChatInfoProvider(weak, [chatInfo] { return chatInfo; }), nullptr);
}

// The reference stays valid until the next start() or TearDown, which both replace or drop model_.
// pushStorage_ is read here, so setting it later has no effect on this model.
UserMessagesModel& UserMessagesModelFixture::start(std::shared_ptr<UserMessagesModel::MessageApi> messageApi)
{
    model_ = makeModel(std::move(messageApi));
    EXPECT_TRUE(model_->initialize());
    return *model_;
}

qint64 UserMessagesModelFixture::store(qint64 chatId, qint64 senderMessageId, const QDateTime& date,
                                       const QByteArray& type, const QString& text)
{
    NewMessageInfo info;
    info.chatId = chatId;
    info.contactId = kPeerId;
    info.text = text;
    info.type = 0;
    info.dateTime = date;
    info.senderMessageId = senderMessageId;
    info.senderHash = peerHash();
    info.receiverHash = myHash();
    qint64 id = 0;
    if (type.isEmpty())
        return storage_->addNewMessage(info, id, false) ? id : 0;
    MessageContentInfo content;
    content.fileMimeType = type;
    return storage_->addNewMessageWithContent(info, content, id, nullptr, false) ? id : 0;
}

MessagePtr UserMessagesModelFixture::record(qint64 id, qint64 chatId, const QDateTime& date, const QByteArray& type)
{
    MessagePtr message = makeMessageRecord();
    message->id = id;
    message->chatId = chatId;
    message->dateTime = date;
    // The id doubles as the sender's number, so records with different ids also differ as seen by
    // sender.
    message->senderMessageId = id;
    message->senderHash = peerHash();
    message->content.fileMimeType = type;
    return message;
}

qint64 UserMessagesModelFixture::storeKind(qint64 chatId, qint64 senderMessageId, const QDateTime& date, int kind,
                                           qint64 serverMessageId)
{
    NewMessageInfo info;
    info.chatId = chatId;
    // Contact and sender hash switch together: kinds 1 and 2 come from the account, the others
    // from the peer.
    const bool own = kind == 1 || kind == 2;
    info.contactId = own ? kMyId : kPeerId;
    info.text = QStringLiteral("text");
    info.type = kind;
    info.dateTime = date;
    info.senderMessageId = senderMessageId;
    info.senderHash = own ? myHash() : peerHash();
    info.receiverHash = myHash();
    info.serverMessageId = serverMessageId;
    qint64 id = 0;
    return storage_->addNewMessage(info, id, false) ? id : 0;
}

MessagePtr UserMessagesModelFixture::storedRow(qint64 id)
{
    const MessagePtr row = makeMessageRecord();
    return storage_->getMessageById(id, row) ? row : nullptr;
}

bool UserMessagesModelFixture::execSql(const QString& sql)
{
    QSqlQuery query(container_->database());
    return query.exec(sql);
}

bool UserMessagesModelFixture::writeFile(const QString& path, const QByteArray& data)
{
    QString dir;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last part is the file's name and gets no directory: "/.chats/1/x" creates "/.chats" and
    // then "/.chats/1", parent first, while "/r60-0" creates nothing.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        dir += QLatin1Char('/') + parts.at(i);
        if (!container_->pathExist(dir) && !container_->createDirectory(dir))
            return false;
    }
    auto file = container_->openFile(path);
    return file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileOpStatus::Ok
        && file->write(data) == CoreApi::FileOpStatus::Ok && file->close() == CoreApi::FileOpStatus::Ok;
}

std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> UserMessagesModelFixture::fetched(qint64 senderMessageId,
                                                                                    qint64 serverId)
{
    auto message = std::make_shared<CoreApi::ApiV2::DownloadedMessage>();
    message->attributes.mimeType = "com.zorvek.textmessage";
    message->attributes.text = QByteArray("fetched") + '\0';
    message->senderMessageId = senderMessageId;
    message->senderId = peerHash();
    message->chatId = 900;
    // One second per number: 5 gives 1600000005000, the same moment as at(5).
    message->messageId = 1600000000000LL + senderMessageId * 1000;
    message->serverMessageId = serverId;
    return message;
}
