// The chats controller over the real messages model and its storage: what a
// received pack's announcements say of the pack, now that they follow the
// pack's commit.

#include "chatscontrollerfixture.h"

#include "core/models/usermessagesmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "support/fakecontactidhashconverter.h"
#include "support/fakemessagesendreceiverapi.h"
#include "support/recordingerrorsreportsapi.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace {

// The chat and the own contact share the number 1; they are ids of different tables and do not
// clash.
constexpr qint64 kPacksChat = 1;
constexpr qint64 kPacksMe = 1;
constexpr qint64 kPacksPeer = 2;

QByteArray packsMyHash() { return QByteArrayLiteral("my-hash"); }
QByteArray packsPeerHash() { return QByteArrayLiteral("peer-hash"); }

// Builds a text message from the peer as the message API would hand it over. The ids are all
// derived from the sender's message id, so a different number gives a message that cannot be taken
// for an earlier one.
CoreApi::ApiV2::DownloadedMessage packsReceivedText(qint64 senderMessageId)
{
    CoreApi::ApiV2::DownloadedMessage message;
    message.attributes.mimeType = "com.zorvek.textmessage";
    // The zero byte is part of the data: for id 5 the text is "text 5" followed by one 0.
    message.attributes.text = QByteArray("text ") + QByteArray::number(senderMessageId) + '\0';
    message.attributes.senderMessageId = senderMessageId;
    message.senderMessageId = senderMessageId;
    message.senderId = packsPeerHash();
    message.messageId = 1600000000000LL + senderMessageId;
    message.fileServerMessageId = senderMessageId;
    message.serverMessageId = senderMessageId;
    return message;
}

}  // namespace

class ChatsControllerReceivedPacksTest : public ChatsControllerFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper ends only that helper; this wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(createContainer());
        const QSqlDatabase db = container_->database();
        chatsStorage_ = std::make_shared<ChatsLocalStorage>(nullptr, db);
        contactsStorage_ = std::make_shared<LocalContactsStorage>(nullptr, db);
        storage_ = std::make_shared<LocalMessagesStorage>(nullptr, db, container_, reports_);
        // The storages are initialized before the rows are inserted and before the model that
        // reads them is built.
        for (CoreComponent* component :
             std::initializer_list<CoreComponent*>{chatsStorage_.get(), contactsStorage_.get(), storage_.get()})
            ASSERT_TRUE(component->initialize());
        ASSERT_TRUE(api_->initialize());
        QSqlQuery query(db);
        // The rows use the same ids as the chat and contacts given to the test models, so that
        // storage and models speak of the same chat.
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id, type, idOnServer) VALUES(1, 0, 0)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)")));

        idsAndHashes_->addContact(kPacksPeer, packsPeerHash());
        ASSERT_TRUE(idsAndHashes_->initialize());
        contacts_->myContactId = kPacksMe;
        // The chat lists the hashes of both members; the peer's is the one that received messages
        // carry as their sender.
        chats_->add(kPacksChat, SingleChat, 0, kPacksPeer).membersHashes = {packsPeerHash(), packsMyHash()};

        // The lambda holds a shared pointer of its own, so the chats model lives at least as long
        // as the provider that hands it out.
        std::shared_ptr<ChatsControllerTestChatsModel> chats = chats_;
        std::weak_ptr<ChatInfoInterface> weak = chats;
        model_ = std::make_shared<UserMessagesModel>(nullptr, api_, storage_, nullptr, idsAndHashes_, container_,
                                                     nullptr, nullptr,
                                                     ChatInfoProvider(weak, [chats] { return chats; }), nullptr);
        ASSERT_TRUE(model_->initialize());
        controller_ = std::make_shared<CoreApi::ChatsController>(nullptr, nullptr, nullptr, contacts_, contacts_,
                                                                 chats_, model_, container_, calls_, packer_,
                                                                 restorer_, dispatcher_);
        ASSERT_TRUE(controller_->initialize());
    }

    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the controller listens to the model and goes
        // first.
        controller_->deInitialize();
        model_->deInitialize();
    }

    std::shared_ptr<RecordingErrorsReportsApi> reports_ = std::make_shared<RecordingErrorsReportsApi>();
    std::shared_ptr<FakeMessageSendReceiverApi> api_ = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<FakeContactIdHashConverter> idsAndHashes_ =
        std::make_shared<FakeContactIdHashConverter>(kPacksMe, packsMyHash());
    std::shared_ptr<ChatsLocalStorage> chatsStorage_;
    std::shared_ptr<LocalContactsStorage> contactsStorage_;
    std::shared_ptr<LocalMessagesStorage> storage_;
    std::shared_ptr<UserMessagesModel> model_;
    std::shared_ptr<CoreApi::ChatsController> controller_;
};

// Every message of a pack but its last says that more follow, in both
// announcements; a pack cut at its hundredth message goes on with the next.
TEST_F(ChatsControllerReceivedPacksTest, EveryMessageOfAPackButItsLastSaysMoreFollow)
{
    struct Case
    {
        const char* what;
        // The message API's have-more flag of each message in turn.
        QList<bool> haveMore;
        QList<bool> announced;
    };
    const QList<bool> hundredMore = QVector<bool>(100, true).toList();
    // The last case shows that a finished pack leaves nothing behind: the single message after it
    // is announced with false.
    const QList<Case> cases = {
        {"one message alone", {false}, {false}},
        {"a pack of three", {true, true, false}, {true, true, false}},
        {"a pack cut at a hundred, then its last", hundredMore + QList<bool>{false}, hundredMore + QList<bool>{false}},
        {"a single message after a pack", {false}, {false}},
    };
    // Runs on across the cases, so no message repeats an earlier one: the cases take the ids 1, 2
    // to 4, 5 to 105 and 106.
    qint64 next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New spies for each case, so their counts and indexes start at 0 again.
        QSignalSpy third(controller_.get(), &CoreApi::ChatsController::callbackMessageAdded3);
        QSignalSpy fourth(controller_.get(), &CoreApi::ChatsController::callbackMessageAdded4);
        QList<qint64> senderIds;
        for (const bool more : c.haveMore) {
            senderIds << next;
            model_->onMessageReceivedNotify(qulonglong(next), packsReceivedText(next), more);
            ++next;
        }
        // The announcements are collected only after the event loop has run.
        QCoreApplication::processEvents();

        // Must be fatal, since the loop below indexes both the spies and senderIds by these
        // counts.
        ASSERT_EQ(third.count(), c.announced.size());
        ASSERT_EQ(fourth.count(), c.announced.size());
        QList<bool> thirdFlags;
        QList<bool> fourthFlags;
        for (int i = 0; i < third.count(); ++i) {
            // The announcements carry the id given by the storage, which the test cannot know
            // beforehand, so the message is looked up by sender and sender's id.
            const MessagePtr stored = model_->findMessageBySender(packsPeerHash(), senderIds.at(i));
            ASSERT_TRUE(stored) << i;
            EXPECT_EQ(third.at(i).at(0).toLongLong(), kPacksChat);
            EXPECT_EQ(third.at(i).at(1).toLongLong(), stored->id) << i;
            EXPECT_EQ(fourth.at(i).at(1).toLongLong(), stored->id) << i;
            // The flag is the third argument of callbackMessageAdded3 but the fourth of
            // callbackMessageAdded4, which has one more argument before it.
            thirdFlags << third.at(i).at(2).toBool();
            fourthFlags << fourth.at(i).at(3).toBool();
        }
        EXPECT_EQ(thirdFlags, c.announced);
        EXPECT_EQ(fourthFlags, c.announced);
    }
    EXPECT_FALSE(model_->isProcessingMessagePack());
}
