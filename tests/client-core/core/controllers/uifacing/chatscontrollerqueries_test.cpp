/*
 * Checks what the chats controller answers when it is asked about chats: the filtered list, names,
 * colour ids, unread and last messages, avatars and plain look-ups. The constructor fills the
 * fixture's contacts and chats models, then builds and initializes the controller over them; a
 * test may change the models further before it asks. Many answers carry a code beside the value,
 * and the tests read both. A failed look-up gives code 1 with 0, false or an empty value, which a
 * known chat can give as well, so the value alone does not tell the two apart.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

using namespace CoreApi;

namespace {

// Contact ids run from 1 to 4 and chat ids from 10 to 15, so an answer that mixed up the two kinds
// of id could not match by accident.
constexpr qint64 kQueriesMe = 1;
constexpr qint64 kQueriesPeer = 2;
constexpr qint64 kQueriesHiddenPeer = 3;
constexpr qint64 kQueriesBlockedPeer = 4;

constexpr qint64 kQueriesPrivateChat = 10;
constexpr qint64 kQueriesSingleChat = 11;
constexpr qint64 kQueriesGroupChat = 12;
constexpr qint64 kQueriesHiddenChat = 13;
constexpr qint64 kQueriesBlockedChat = 14;
constexpr qint64 kQueriesChannel = 15;
// Must stay out of the chats model: the tests use it to get the failing answer of each look-up.
constexpr qint64 kQueriesUnknownChat = 99;

}  // namespace

class ChatsControllerQueriesTest : public ChatsControllerFixture
{
protected:
    // The order of the add calls matters, since the list tests compare against the model's order.
    ChatsControllerQueriesTest()
    {
        contacts_->myContactId = kQueriesMe;
        contacts_->contacts[kQueriesMe].displayName = QStringLiteral("Me Myself");
        contacts_->contacts[kQueriesPeer].displayName = QStringLiteral("Alice Peer");
        // The filter test finds this chat by "5550001", which is only a part of the stored
        // credential and occurs in no name.
        contacts_->contacts[kQueriesPeer].credentials = {{1, QStringLiteral("+15550001")}};
        contacts_->contacts[kQueriesHiddenPeer].displayName = QStringLiteral("Hidden Harry");
        contacts_->contacts[kQueriesHiddenPeer].hidden = true;
        contacts_->contacts[kQueriesBlockedPeer].displayName = QStringLiteral("Blocked Bob");
        // Hidden as well as blocked, so that the unknown-contact test can show that blocking
        // outweighs being hidden.
        contacts_->contacts[kQueriesBlockedPeer].hidden = true;
        contacts_->blocked << kQueriesBlockedPeer;
        // The hidden peer gets no colour id on purpose: its chat shows what is answered when none
        // is held.
        contacts_->colorIds[kQueriesPeer] = 7;

        // The own contact is the peer of the private chat, which is why its plain name is "Me
        // Myself".
        chats_->add(kQueriesPrivateChat, Private, 0, kQueriesMe);
        chats_->add(kQueriesSingleChat, SingleChat, 0, kQueriesPeer);
        // For a group or channel the third argument is the id on the server; it comes back from
        // getChatIdOnServer and serves as the colour id too.
        chats_->add(kQueriesGroupChat, GroupChat, 4242).name = QStringLiteral("Team Lunch");
        chats_->add(kQueriesHiddenChat, SingleChat, 0, kQueriesHiddenPeer);
        chats_->add(kQueriesBlockedChat, SingleChat, 0, kQueriesBlockedPeer);
        chats_->add(kQueriesChannel, Channel, 5151).name = QStringLiteral("News");

        controller_ = makeController();
        controller_->initialize();
    }

    std::shared_ptr<ChatsController> controller_;
};

// A chat is kept when the filter is a piece of one of its names or credentials, whatever the case
// of the letters. The filter "i" shows it: "Private messages", "Alice Peer" and "Hidden Harry"
// contain the letter, while "Me Myself", "Team Lunch", "Blocked Bob" and "News" do not. The
// private chat is thus in that result only through its private name. A null filter keeps the whole
// list.
TEST_F(ChatsControllerQueriesTest, TheFilteredListTakesThePrivateNameChatNamesAndCredentialsInListOrder)
{
    struct Case
    {
        QString filter;
        QList<qint64> expected;
    };
    const QList<Case> cases{
        // A piece of "Private messages" in another case, though the chat is named after the own contact.
        {QStringLiteral("vATE mES"), {kQueriesPrivateChat}},
        {QStringLiteral("myself"), {kQueriesPrivateChat}},
        {QStringLiteral("alice"), {kQueriesSingleChat}},
        {QStringLiteral("5550001"), {kQueriesSingleChat}},
        {QStringLiteral("LUNCH"), {kQueriesGroupChat}},
        {QStringLiteral("i"), {kQueriesPrivateChat, kQueriesSingleChat, kQueriesHiddenChat}},
        {QString(), chats_->order},
        {QStringLiteral("nobody"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controller_->getChatsListFiltered(c.filter), c.expected) << c.filter.toStdString();

    // Another private name: the private chat is still found by its own name.
    EXPECT_EQ(controller_->getChatsListFiltered2(QStringLiteral("vate"), QStringLiteral("Saved")), QList<qint64>{});
    // "Saved" takes the place of "Private messages", so "vate" no longer matches anything, but the
    // own contact's name is still searched.
    EXPECT_EQ(controller_->getChatsListFiltered2(QStringLiteral("myself"), QStringLiteral("Saved")),
              QList<qint64>{kQueriesPrivateChat});
}

TEST_F(ChatsControllerQueriesTest, AChatWhoseNameCannotBeReadIsReportedAndJudgedByItsContact)
{
    // Contact 50 is not among the contacts, so this chat exists while its name cannot be worked
    // out.
    chats_->add(20, SingleChat, 0, 50);
    // Created before the call, because only lines logged while it lives can be captured.
    LogCapture debug("c.chats.cn", QtDebugMsg);
    EXPECT_EQ(controller_->getChatsListFiltered(QStringLiteral("zzz")), QList<qint64>{});
    // Exactly one line: the other chats in the list have readable names and must not be reported.
    EXPECT_EQ(debug.lines().filter(QStringLiteral("getChatsListFiltered, getChatName failed chatId= 20")).size(), 1)
        << debug.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ChatsControllerQueriesTest, ChatNamesComeFromThePeerOrTheStoredName)
{
    struct Case
    {
        qint64 chatId;
        qint32 code;
        QString name;
    };
    // Single and private chats take the display name of their peer, groups and channels the name
    // stored with the chat. The unknown chat gives code 1 with an empty name.
    for (const Case& c : {Case{kQueriesSingleChat, 0, QStringLiteral("Alice Peer")},
                          Case{kQueriesPrivateChat, 0, QStringLiteral("Me Myself")},
                          Case{kQueriesGroupChat, 0, QStringLiteral("Team Lunch")},
                          Case{kQueriesChannel, 0, QStringLiteral("News")},
                          Case{kQueriesUnknownChat, 1, QString()}}) {
        const StringResult name = controller_->getChatName(c.chatId);
        EXPECT_EQ(int(name.code), c.code) << c.chatId;
        EXPECT_EQ(name.value, c.name) << c.chatId;
    }
}

TEST_F(ChatsControllerQueriesTest, ColourIdsFollowTheContactOrTheServerId)
{
    struct Case
    {
        qint64 chatId;
        qint32 code;
        qint64 value;
    };
    // Groups and channels answer their server id, the single chat its contact's colour id 7. The
    // hidden peer has none and gives 0 with code 0, so a 0 is a failure only when the code says
    // so.
    for (const Case& c : {Case{kQueriesGroupChat, 0, 4242}, Case{kQueriesChannel, 0, 5151},
                          Case{kQueriesSingleChat, 0, 7}, Case{kQueriesHiddenChat, 0, 0},
                          Case{kQueriesUnknownChat, 1, 0}}) {
        const Int64Result colour = controller_->getChatColorId(c.chatId);
        EXPECT_EQ(int(colour.code), c.code) << c.chatId;
        EXPECT_EQ(colour.value, c.value) << c.chatId;
    }
}

TEST_F(ChatsControllerQueriesTest, OnlyAHiddenUnblockedPeerIsAnUnknownContact)
{
    struct Case
    {
        qint64 chatId;
        qint32 code;
        bool value;
    };
    // The question only fits chats with a peer: a group gives code 1 just like an unknown chat,
    // whereas the private chat is a valid "no".
    for (const Case& c : {Case{kQueriesBlockedChat, 0, false}, Case{kQueriesHiddenChat, 0, true},
                          Case{kQueriesSingleChat, 0, false}, Case{kQueriesPrivateChat, 0, false},
                          Case{kQueriesGroupChat, 1, false}, Case{kQueriesUnknownChat, 1, false}}) {
        const BoolResult unknown = controller_->isSingleChatWithUnknownContact(c.chatId);
        EXPECT_EQ(int(unknown.code), c.code) << c.chatId;
        EXPECT_EQ(unknown.value, c.value) << c.chatId;
    }
    // Blocked and shown in the list: still not unknown.
    contacts_->contacts[kQueriesBlockedPeer].hidden = false;
    EXPECT_FALSE(controller_->isSingleChatWithUnknownContact(kQueriesBlockedChat).value);
}

TEST_F(ChatsControllerQueriesTest, TheFirstUnreadMessageIsOptionalAndAnUnknownChatIsWarnedAbout)
{
    // Set after the controller was initialized, so the value has to be read from the messages
    // model at the time of the call.
    messages_->firstUnreadMessageIds[kQueriesGroupChat] = 555;
    // Code 0 without a value means a known chat with nothing unread; callers need hasValue, as the
    // value is 0 here and for the unknown chat below.
    OptionalInt64Result unread = controller_->getChatFirstUnreadMessage(kQueriesSingleChat);
    EXPECT_EQ(int(unread.code), 0);
    EXPECT_FALSE(unread.hasValue);
    EXPECT_EQ(unread.value, 0);

    unread = controller_->getChatFirstUnreadMessage(kQueriesGroupChat);
    EXPECT_EQ(int(unread.code), 0);
    EXPECT_TRUE(unread.hasValue);
    EXPECT_EQ(unread.value, 555);

    // Started only now, so that the count below covers the unknown chat alone.
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    unread = controller_->getChatFirstUnreadMessage(kQueriesUnknownChat);
    EXPECT_EQ(int(unread.code), 1);
    EXPECT_FALSE(unread.hasValue);
    EXPECT_EQ(unread.value, 0);
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("getChatFirstUnreadMessage unexist chat, chatId= 99")).size(), 1)
        << warnings.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ChatsControllerQueriesTest, TheLastMessageIsZeroWithoutOneAndInvalidForAnUnknownChat)
{
    messages_->lastMessageIds[kQueriesGroupChat] = 81;
    struct Case
    {
        qint64 chatId;
        qint32 code;
        qint64 value;
    };
    // A chat without messages and an unknown chat both answer 0; only the code separates them.
    for (const Case& c :
         {Case{kQueriesGroupChat, 0, 81}, Case{kQueriesSingleChat, 0, 0}, Case{kQueriesUnknownChat, 1, 0}}) {
        const Int64Result last = controller_->getChatLastMessageId(c.chatId);
        EXPECT_EQ(int(last.code), c.code) << c.chatId;
        EXPECT_EQ(last.value, c.value) << c.chatId;
    }
}

TEST_F(ChatsControllerQueriesTest, AMissingBigPhotoIsAskedForAndTheSmallOneAnsweredMeanwhile)
{
    // With only the small photo at hand, the first call answers it with code 0 and asks for the
    // big one once, by contact id and not by chat id.
    contacts_->photos[kQueriesPeer] = "small";
    ByteArrayResult big = controller_->getChatBigAvatarV2(kQueriesSingleChat);
    EXPECT_EQ(int(big.code), 0);
    EXPECT_EQ(big.value, QByteArray("small"));
    EXPECT_EQ(contacts_->avatarRequests, QList<qint64>{kQueriesPeer});

    contacts_->bigPhotos[kQueriesPeer] = "big";
    big = controller_->getChatBigAvatarV2(kQueriesSingleChat);
    EXPECT_EQ(int(big.code), 0);
    EXPECT_EQ(big.value, QByteArray("big"));
    // Still the one request from before: a big photo that is already held is answered without
    // asking again.
    EXPECT_EQ(contacts_->avatarRequests.size(), 1);

    // A group falls back from big to small in the same way, but both come from the chats model, so
    // no contact is asked for a photo.
    chats_->smallAvatars[kQueriesGroupChat] = "group small";
    EXPECT_EQ(controller_->getChatBigAvatarV2(kQueriesGroupChat).value, QByteArray("group small"));
    chats_->bigAvatars[kQueriesGroupChat] = "group big";
    EXPECT_EQ(controller_->getChatBigAvatarV2(kQueriesGroupChat).value, QByteArray("group big"));
    EXPECT_EQ(int(controller_->getChatBigAvatarV2(kQueriesUnknownChat).code), 1);
    EXPECT_EQ(contacts_->avatarRequests.size(), 1);
}

TEST_F(ChatsControllerQueriesTest, TheSmallAvatarsEmptinessCarriesTheSmallAvatarsCode)
{
    contacts_->photos[kQueriesPeer] = "small";
    struct Case
    {
        qint64 chatId;
        qint32 code;
        bool empty;
    };
    // "Empty" with code 0 is a known chat without a picture, "empty" with code 1 an unknown chat.
    // The hidden peer is held but has no photo and belongs to the first kind.
    for (const Case& c : {Case{kQueriesSingleChat, 0, false}, Case{kQueriesHiddenChat, 0, true},
                          Case{kQueriesGroupChat, 0, true}, Case{kQueriesUnknownChat, 1, true}}) {
        const BoolResult empty = controller_->isChatSmallAvatarEmpty(c.chatId);
        EXPECT_EQ(int(empty.code), c.code) << c.chatId;
        EXPECT_EQ(int(empty.code), int(controller_->getChatSmallAvatarV2(c.chatId).code)) << c.chatId;
        EXPECT_EQ(empty.value, c.empty) << c.chatId;
    }
    // A single chat whose contact is not held.
    chats_->add(21, SingleChat, 0, 77);
    // The chat itself is known, yet without contact 77 there is nothing to judge, so the code is 1
    // and not an empty picture with code 0.
    EXPECT_EQ(int(controller_->isChatSmallAvatarEmpty(21).code), 1);
}

TEST_F(ChatsControllerQueriesTest, PlainLookUpsAnswerTheModelsValueOrTheDefaults)
{
    // The channel stays in the model but counts as not joined: false with code 0, unlike the
    // unknown chat's code 1.
    chats_->notJoined << kQueriesChannel;
    EXPECT_TRUE(controller_->getChatJoined(kQueriesGroupChat).value);
    EXPECT_EQ(int(controller_->getChatJoined(kQueriesChannel).code), 0);
    EXPECT_FALSE(controller_->getChatJoined(kQueriesChannel).value);
    EXPECT_EQ(int(controller_->getChatJoined(kQueriesUnknownChat).code), 1);

    EXPECT_EQ(controller_->getChatIdOnServer(kQueriesGroupChat).value, 4242);
    EXPECT_EQ(int(controller_->getChatIdOnServer(kQueriesUnknownChat).code), 1);
    EXPECT_EQ(controller_->getChatType(kQueriesChannel).type, Channel);
    EXPECT_EQ(controller_->getChatTypeV2(kQueriesPrivateChat).type, Private);
    EXPECT_EQ(int(controller_->getChatType(kQueriesUnknownChat).code), 1);
    EXPECT_TRUE(controller_->isChatPrivate(kQueriesPrivateChat));
    EXPECT_FALSE(controller_->isChatPrivate(kQueriesSingleChat));
    // This answer is a bare bool without a code, so an unknown chat looks the same as one that is
    // not private.
    EXPECT_FALSE(controller_->isChatPrivate(kQueriesUnknownChat));
    // Every other look-up of an unknown chat: code 1 and the defaults.
    EXPECT_EQ(int(controller_->getChatUnreadMessageCount(kQueriesUnknownChat).code), 1);
    EXPECT_EQ(int(controller_->getChatCreationDate(kQueriesUnknownChat).code), 1);
    EXPECT_FALSE(controller_->getChatCreationDate(kQueriesUnknownChat).value.isValid());
    const ChatDraftV2Result draft = controller_->getChatDraftV2Struct(kQueriesUnknownChat);
    EXPECT_EQ(int(draft.code), 1);
    EXPECT_TRUE(draft.draft.text.isEmpty());
    EXPECT_EQ(int(controller_->getDeviceBotChatId().code), 1);
    // The unfiltered list is the model's order as it stands, with hidden and blocked peers
    // included.
    EXPECT_EQ(controller_->getChatsList(), chats_->order);
}
