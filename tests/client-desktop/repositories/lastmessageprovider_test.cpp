// The last message provider over a message repository whose signals the test
// emits and the contact repository over the fake core: the maps it hands the
// chat list and the chats it announces.

#include "repositories/lastmessageprovider.h"

#include "models/messageentry.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/desktop/repositorytestcore.h"

#include <QSignalSpy>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

using CoreApi::APIResult;

namespace {

const QDateTime kSent = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

QSharedPointer<MessageEntry> message(qint64 id, qint64 chatId, qint64 senderId, MessageEntry::Type type = MessageEntry::Text,
                                     const QString& text = QStringLiteral("hello"), int serviceKind = 0)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = type;
    ghost.chatId = {APIResult::Ok, chatId};
    ghost.senderId = {APIResult::Ok, senderId};
    ghost.text = {APIResult::Ok, text};
    ghost.direction = {APIResult::Ok, 1};
    ghost.deliveryStatus = {APIResult::Ok, 2};
    ghost.dateTime = {APIResult::Ok, kSent};
    ghost.serviceType = {APIResult::Ok, serviceKind};
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

QList<qint64> announcedChats(const QSignalSpy& spy)
{
    QList<qint64> chats;
    for (const QList<QVariant>& arguments : spy)
        chats.append(arguments.first().toLongLong());
    return chats;
}

class LastMessageProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test_.start());
        contacts_ = new ContactRepository(test_.service);
        ServiceRegistry::instance().add<ContactRepository>(contacts_);
        messages_ = new FakeEntryRepository;
        ServiceRegistry::instance().add<IMessageRepository>(messages_);
        provider_ = std::make_unique<LastMessageProvider>();
    }
    void TearDown() override
    {
        provider_.reset();
        ServiceRegistry::instance().remove<IMessageRepository>();
        ServiceRegistry::instance().remove<ContactRepository>();
    }

    RepositoryTestCore test_;
    ContactRepository* contacts_ = nullptr;
    FakeEntryRepository* messages_ = nullptr;
    std::unique_ptr<LastMessageProvider> provider_;
};

TEST_F(LastMessageProviderTest, AChatWithoutALastMessageGetsTheDefaultMap)
{
    const QVariantMap expected{
        {"messageId", QVariant::fromValue(qint64(0))},
        {"sender", QString()},
        {"direction", 0},
        {"type", 0},
        {"displayDescription", QString()},
        {"deliveryStatus", 0},
        {"dateTime", QDateTime()},
    };
    EXPECT_EQ(provider_->getLastMessageInfo(1), expected);
    EXPECT_EQ(LastMessageProvider::roleNames().value(506), "messageId");
    EXPECT_EQ(LastMessageProvider::roleNames().value(512), "dateTime");

    // A null last message is announced and gives the default map too.
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    emit messages_->lastChatMessageChanged(1, {});
    EXPECT_EQ(announcedChats(changed), QList<qint64>{1});
    EXPECT_EQ(provider_->getLastMessageInfo(1), expected);
}

TEST_F(LastMessageProviderTest, TheMapDescribesTheLastMessage)
{
    emit messages_->lastChatMessageChanged(3, message(30, 3, 5, MessageEntry::Text, QStringLiteral("two\nlines")));
    const QVariantMap info = provider_->getLastMessageInfo(3);
    EXPECT_EQ(info.value("messageId").toLongLong(), 30);
    EXPECT_EQ(info.value("direction").toInt(), int(MessageEntry::directionFromCore({APIResult::Ok, 1})));
    EXPECT_EQ(info.value("type").toInt(), int(MessageEntry::Text));
    EXPECT_EQ(info.value("displayDescription").toString(), "two lines");
    EXPECT_EQ(info.value("deliveryStatus").toInt(), int(MessageEntry::deliveryStatusFromCore({APIResult::Ok, 2})));
    EXPECT_EQ(info.value("dateTime").toDateTime(), kSent);
    // The sender was asked to load.
    EXPECT_FALSE(contacts_->getContactById(5)->isNotLoaded());
}

// Every chat has a last message, and only the rows on screen need more of it
// than its row shows: a text's entry is not kept, yet its row reads the same.
TEST_F(LastMessageProviderTest, ATextsRowOutlivesItsEntry)
{
    const struct {
        MessageEntry::Type type;
        QString description;
    } cases[] = {
        {MessageEntry::Text, QStringLiteral("two lines")},
        {MessageEntry::TextWithPreview, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        provider_->clearCache();
        QSharedPointer<MessageEntry> entry = message(30, 3, 5, c.type, QStringLiteral("two\nlines"));
        ASSERT_TRUE(entry);
        const QWeakPointer<MessageEntry> watched = entry;
        emit messages_->lastChatMessageChanged(3, entry);
        const QVariantMap before = provider_->getLastMessageInfo(3);
        entry.reset();
        EXPECT_TRUE(watched.isNull()) << "the provider keeps the whole entry";
        EXPECT_EQ(provider_->getLastMessageInfo(3), before);
        EXPECT_EQ(before.value("messageId").toLongLong(), 30);
        EXPECT_EQ(before.value("displayDescription").toString(), c.description);
        EXPECT_EQ(before.value("dateTime").toDateTime(), kSent);
        EXPECT_EQ(before.value("type").toInt(), int(c.type));
    }
}

// The repository changes its cached entry, then announces it: the row
// follows whether or not the provider kept the entry.
TEST_F(LastMessageProviderTest, AnEditedOrDeliveredLastMessageReachesItsRow)
{
    const QSharedPointer<MessageEntry> cached = message(10, 1, 5);
    messages_->cache.insert(10, cached);
    emit messages_->lastChatMessageChanged(1, cached);
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);

    cached->setText({APIResult::Ok, QStringLiteral("hello\nagain")}, {APIResult::Ok, QByteArray()});
    cached->markEdited();
    emit messages_->messageChanged(10);
    EXPECT_EQ(announcedChats(changed), QList<qint64>{1});
    EXPECT_EQ(provider_->getLastMessageInfo(1).value("displayDescription").toString(), "hello again");

    cached->setDeliveryStatus({APIResult::Ok, 3});
    const QDateTime uploaded = kSent.addSecs(5);
    cached->setDateTime({APIResult::Ok, uploaded});
    emit messages_->messageChanged(10);
    const QVariantMap info = provider_->getLastMessageInfo(1);
    EXPECT_EQ(info.value("deliveryStatus").toInt(), int(MessageEntry::deliveryStatusFromCore({APIResult::Ok, 3})));
    EXPECT_EQ(info.value("dateTime").toDateTime(), uploaded);
    EXPECT_EQ(info.value("displayDescription").toString(), "hello again");
}

// The sender's name is read from the contact repository, which keeps what it
// loaded: a rename reaches the row though nothing else holds the contact.
TEST_F(LastMessageProviderTest, ARenamedSenderReachesItsRow)
{
    // The core may still ask for names after the test's body: the name
    // lives as long as the fake's function.
    struct Name
    {
        std::mutex lock;
        QString value = QStringLiteral("Ann");
    };
    const auto name = std::make_shared<Name>();
    test_.core->contacts()->onGetContactDisplayName = [name](qlonglong id) {
        std::lock_guard<std::mutex> lock(name->lock);
        CoreApi::StringResult result;
        result.value = id == 5 ? name->value : QString();
        return result;
    };
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
    ASSERT_TRUE(waitUntil([&] { return provider_->getLastMessageInfo(1).value("sender").toString() == "Ann"; }));

    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    {
        std::lock_guard<std::mutex> lock(name->lock);
        name->value = QStringLiteral("Anna");
    }
    test_.core->onCoreThread(
        [&] { emit test_.core->contacts()->callbackContactChanged(5, CoreApi::ContactChangedField::NameOrCompany); });
    ASSERT_TRUE(waitUntil([&] { return announcedChats(changed).contains(1); }));
    EXPECT_EQ(provider_->getLastMessageInfo(1).value("sender").toString(), "Anna");
}

// More chats than the contact repository caches: a row whose sender left the
// cache still comes to show the sender's name.
TEST_F(LastMessageProviderTest, ASenderDroppedFromTheContactCacheIsReadAgainForItsRow)
{
    test_.core->contacts()->onGetContactDisplayName = [](qlonglong id) {
        CoreApi::StringResult result;
        result.value = id == 5 ? QStringLiteral("Ann") : QStringLiteral("Other");
        return result;
    };
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
    ASSERT_TRUE(waitUntil([&] { return provider_->getLastMessageInfo(1).value("sender").toString() == "Ann"; }));
    // Looking the contact up would keep it: the cache drops the least
    // recently used.
    for (qint64 id = 1000; id < 2100; ++id)
        contacts_->getContactById(id);
    ASSERT_FALSE(contacts_->findCachedContact(5));

    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    provider_->getLastMessageInfo(1);
    ASSERT_TRUE(waitUntil([&] { return announcedChats(changed).contains(1); }));
    EXPECT_EQ(provider_->getLastMessageInfo(1).value("sender").toString(), "Ann");
}

TEST_F(LastMessageProviderTest, ContactChangesReachTheChatsWhosePreviewNamesThem)
{
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));                    // A sends in chat 1
    emit messages_->lastChatMessageChanged(2, message(20, 2, 6));                    // C sends in chat 2
    emit messages_->lastChatMessageChanged(3, message(30, 3, 6, MessageEntry::Service, QStringLiteral("7"), 24));
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);

    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(5));
    EXPECT_EQ(announcedChats(changed), QList<qint64>{1});
    changed.clear();
    // B is named by the service message of chat 3 without sending it.
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(7));
    EXPECT_EQ(announcedChats(changed), QList<qint64>{3});
    changed.clear();
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(6));
    QList<qint64> chats = announcedChats(changed);
    std::sort(chats.begin(), chats.end());
    EXPECT_EQ(chats, (QList<qint64>{2, 3}));
    changed.clear();
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(8));
    emit contacts_->contactDataChanged({});
    EXPECT_EQ(changed.count(), 0);

    // A new last message from another sender: A no longer concerns chat 1.
    emit messages_->lastChatMessageChanged(1, message(11, 1, 8));
    changed.clear();
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(5));
    EXPECT_EQ(changed.count(), 0);
}

// A contact that both sends a chat's service message and is named by it
// concerns the chat once; it still does while either mention stays.
TEST_F(LastMessageProviderTest, AContactNamedTwiceByOnePreviewAnnouncesItOnce)
{
    emit messages_->lastChatMessageChanged(4, message(40, 4, 9, MessageEntry::Service, QStringLiteral("9"), 24));
    emit messages_->lastChatMessageChanged(5, message(50, 5, 9));
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(9));
    QList<qint64> chats = announcedChats(changed);
    std::sort(chats.begin(), chats.end());
    EXPECT_EQ(chats, (QList<qint64>{4, 5}));

    // Chat 4's sender changes; its service message still names 9.
    emit messages_->lastChatMessageChanged(4, message(41, 4, 8, MessageEntry::Service, QStringLiteral("9"), 24));
    changed.clear();
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(9));
    chats = announcedChats(changed);
    std::sort(chats.begin(), chats.end());
    EXPECT_EQ(chats, (QList<qint64>{4, 5}));
    changed.clear();
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(8));
    EXPECT_EQ(announcedChats(changed), QList<qint64>{4});
}

TEST_F(LastMessageProviderTest, AChangedMessageIsAnnouncedOnlyWhileItIsAChatsLast)
{
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    emit messages_->messageChanged(10);
    emit messages_->messageChanged(99);
    EXPECT_EQ(announcedChats(changed), QList<qint64>{1});
    emit messages_->lastChatMessageChanged(1, message(11, 1, 5));
    changed.clear();
    emit messages_->messageChanged(10);
    EXPECT_EQ(changed.count(), 0);
}

// Two chats can hold one message id as their last (the repository announces
// each chat on its own); a change of it concerns whichever still holds it,
// whatever order the chats moved on in.
TEST_F(LastMessageProviderTest, AChangedMessageStillHeldByAnotherChatIsAnnounced)
{
    const struct {
        qint64 movesOn;
        qint64 stillHolds;
    } cases[] = {{1, 2}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movesOn);
        provider_->clearCache();
        emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
        emit messages_->lastChatMessageChanged(2, message(10, 2, 5));
        emit messages_->lastChatMessageChanged(c.movesOn, message(11, c.movesOn, 5));
        QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
        emit messages_->messageChanged(10);
        EXPECT_EQ(announcedChats(changed), QList<qint64>{c.stillHolds});
        changed.clear();
        emit messages_->lastChatMessageChanged(c.stillHolds, {});
        changed.clear();
        emit messages_->messageChanged(10);
        EXPECT_EQ(changed.count(), 0) << "no chat holds it any more";
        emit messages_->messageChanged(11);
        EXPECT_EQ(announcedChats(changed), QList<qint64>{c.movesOn});
    }
}

TEST_F(LastMessageProviderTest, ClearCacheForgetsEveryChatSilently)
{
    emit messages_->lastChatMessageChanged(1, message(10, 1, 5));
    emit messages_->lastChatMessageChanged(2, message(20, 2, 6));
    QSignalSpy changed(provider_.get(), &LastMessageProvider::lastMessageInfoChanged);
    provider_->clearCache();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(provider_->getLastMessageInfo(1).value("messageId").toLongLong(), 0);
    EXPECT_EQ(provider_->getLastMessageInfo(2).value("messageId").toLongLong(), 0);
    emit messages_->messageChanged(10);
    emit contacts_->contactDataChanged(QSharedPointer<Contact>::create(5));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LastMessageProviderTest, TheOwnSenderReadsYou)
{
    test_.core->accounts()->onCurrentAccountState = [] { return CoreApi::AccountStateResult::Ready; };
    test_.core->contacts()->onGetMyContactId = [] { return qlonglong(7); };
    contacts_->getMyContact();
    ASSERT_TRUE(waitUntil([&] { return contacts_->getMyContact()->id() == 7; }));
    emit messages_->lastChatMessageChanged(1, message(10, 1, 7));
    EXPECT_EQ(provider_->getLastMessageInfo(1).value("sender").toString(), ContactRepository::tr("You"));
}

TEST(LastMessageProviderAlone, WithoutAMessageRepositoryItSaysSo)
{
    testing::internal::CaptureStderr();
    LastMessageProvider provider;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("\"LastMessageProvider\" makeConnections Message repository is not available!"), std::string::npos)
        << log;
    EXPECT_EQ(provider.getLastMessageInfo(1).value("messageId").toLongLong(), 0);
}

}  // namespace
