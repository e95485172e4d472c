/*
 * Checks the entity classes alone, without a repository or a core: what a new object contains,
 * which values are computed on reading, and how the load state moves. Chat gets most of the tests,
 * because its name, avatar and right to send depend on its type and on a static device bot id
 * shared by all chats. The load state tests use FileInfo and Chat but exercise the ILoadable
 * states that the repositories rely on. The last test fixes the enum names and numbers that QML
 * sees.
 */
#include "repositories/chat.h"
#include "repositories/contact.h"
#include "repositories/fileinfo.h"

#include "globalconstants.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

#include <thread>

namespace {

class ChatEntityTest : public ::testing::Test
{
protected:
    // The id is static and outlives a test. Left at 7, it would turn the chat with id 7 of another
    // test into the device bot.
    void TearDown() override { Chat::deviceBotChatId = 0; }
};

}  // namespace

TEST_F(ChatEntityTest, NewChatIsEmptyAndCanSend)
{
    const Chat chat(7);
    EXPECT_EQ(chat.id(), 7);
    EXPECT_EQ(chat.loadState(), ILoadable::NotLoaded);
    EXPECT_EQ(chat.type(), Chat::UnknownChat);
    EXPECT_EQ(int(chat.type()), -1);
    EXPECT_TRUE(chat.name().isEmpty());
    EXPECT_TRUE(chat.avatarUrl().isEmpty());
    // Sending is allowed by default, even before anything is loaded; only a special case takes it
    // away.
    EXPECT_TRUE(chat.canSendMessage());
    EXPECT_EQ(chat.membersCount(), 0);
    EXPECT_FALSE(chat.creationDate().isValid());
    EXPECT_EQ(chat.draft(), ChatDraft());
    // Asking for an absent member gives an empty one with contact id 0 and UnknownRole, so callers
    // can detect it without a separate lookup.
    const ChatMember member = chat.getMember(3);
    EXPECT_EQ(member.contactId, 0);
    EXPECT_EQ(member.role, Chat::UnknownRole);
    EXPECT_TRUE(member.text.isEmpty());
}

TEST_F(ChatEntityTest, DeviceBotChatShowsTheApplicationAndCannotSend)
{
    Chat chat(7);
    chat.setName(QStringLiteral("bot"));
    chat.setAvatarUrl(QUrl(QStringLiteral("image://zorvek/chat?id=7")));
    EXPECT_EQ(chat.name(), "bot");

    // The name refers to the shell's one variable.
    GlobalConstants::deviceBotChatId = 7;
    EXPECT_EQ(Chat::deviceBotChatId.load(), 7);
    // The chat was named "bot" before the id was set, so the replacement happens on reading and
    // the stored name is only covered.
    EXPECT_EQ(chat.name(), "Zorvek");
    EXPECT_EQ(chat.avatarUrl(), QUrl(QStringLiteral("qrc:/qml/imports/com/desktop/target/images/app_icon.svg")));
    EXPECT_FALSE(chat.canSendMessage());

    // Only the chat whose id matches is affected; the id 7 does not touch chat 8.
    const Chat other(8);
    EXPECT_TRUE(other.canSendMessage());
}

TEST_F(ChatEntityTest, PrivateChatHasFixedNameAndAvatar)
{
    Chat chat(5);
    chat.setType(Chat::Private);
    // Set after the type, yet still not shown: the private type decides on reading.
    chat.setName(QStringLiteral("core name"));
    chat.setAvatarUrl(QUrl(QStringLiteral("image://zorvek/chat?id=5")));
    EXPECT_EQ(chat.name(), "Private messages");
    EXPECT_EQ(Chat::privateChatName(), "Private messages");
    EXPECT_EQ(chat.avatarUrl(), QUrl(QStringLiteral("qrc:/qml/imports/com/desktop/target/images/private-chat.svg")));
    // The private chat wins over the device bot.
    Chat::deviceBotChatId = 5;
    // Chat 5 now satisfies both rules, which makes their order visible.
    EXPECT_EQ(chat.name(), "Private messages");
}

TEST_F(ChatEntityTest, MembersAndKinds)
{
    Chat chat(1);
    // Id 10 appears twice on purpose. The count is of entries, so it is 3, while lookups stop at
    // the first match and find "a" with the Admin role.
    chat.setMembers({{10, Chat::Admin, QStringLiteral("a")},
                     {11, Chat::Excluded, QString()},
                     {10, Chat::User, QStringLiteral("second entry")}});
    EXPECT_EQ(chat.membersCount(), 3);
    EXPECT_EQ(chat.getMember(10).text, "a");
    EXPECT_TRUE(chat.isMemberAdmin(10));
    EXPECT_FALSE(chat.isMemberExcluded(10));
    EXPECT_TRUE(chat.isMemberExcluded(11));
    // Id 12 is not a member, and role questions about it answer false.
    EXPECT_FALSE(chat.isMemberAdmin(12));

    // Inputs first, then the two expected answers.
    struct Case
    {
        Chat::Type type;
        bool encrypted;
        bool comments;
        bool broadcast;
        bool commentChat;
    };
    // A channel is a broadcast unless encrypted, and its comments flag changes nothing. A comment
    // chat must be a group with the flag set and no encryption: {GroupChat, true, true} therefore
    // gives false for both.
    const Case cases[] = {
        {Chat::Channel, false, false, true, false}, {Chat::Channel, true, false, false, false},
        {Chat::Channel, false, true, true, false},  {Chat::GroupChat, false, true, false, true},
        {Chat::GroupChat, true, true, false, false}, {Chat::GroupChat, false, false, false, false},
    };
    // One chat serves all cases; this works because each round sets all three inputs again.
    for (const Case& c : cases) {
        chat.setType(c.type);
        chat.setEncrypted(c.encrypted);
        chat.setCommentsFlag(c.comments);
        EXPECT_EQ(chat.isBroadcast(), c.broadcast) << c.type << c.encrypted << c.comments;
        EXPECT_EQ(chat.isCommentChat(), c.commentChat) << c.type << c.encrypted << c.comments;
    }
}

// The user name comes first, then the email. With only a phone set the result is empty, so the
// number is not shown in place of a name.
TEST(ContactEntityTest, CredentialsNeverGiveThePhone)
{
    struct Case
    {
        const char* userName;
        const char* email;
        const char* phone;
        const char* expected;
    };
    const Case cases[] = {
        {"", "a@b.example", "+10000000000", "a@b.example"},
        {"alice", "a@b.example", "+10000000000", "alice"},
        {"", "", "+10000000000", ""},
    };
    for (const Case& c : cases) {
        Contact contact(4);
        contact.setUserName(QString::fromUtf8(c.userName));
        contact.setEmail(QString::fromUtf8(c.email));
        contact.setPhone(QString::fromUtf8(c.phone));
        EXPECT_EQ(contact.credentials(), QString::fromUtf8(c.expected));
    }
}

// An error text exists only in LoadFailed: setLoading(), setLoaded() and resetLoadState() each
// clear it, as the steps below show one after another.
TEST(LoadableTest, StateAndErrorText)
{
    FileInfo file(9);
    EXPECT_TRUE(file.isNotLoaded());
    file.setLoadError(QStringLiteral("broken"));
    EXPECT_EQ(file.loadState(), ILoadable::LoadFailed);
    EXPECT_EQ(file.errorText(), "broken");
    // LoadFailed is a state of its own, so none of the three other questions is true.
    EXPECT_FALSE(file.isNotLoaded() || file.isLoading() || file.isLoaded());
    file.setLoading();
    EXPECT_TRUE(file.isLoading());
    EXPECT_TRUE(file.errorText().isEmpty());
    file.setLoadError(QStringLiteral("again"));
    file.setLoaded();
    EXPECT_TRUE(file.isLoaded());
    EXPECT_TRUE(file.errorText().isEmpty());
    file.setLoadError(QStringLiteral("x"));
    file.resetLoadState();
    EXPECT_TRUE(file.isNotLoaded());
    EXPECT_TRUE(file.errorText().isEmpty());
    EXPECT_EQ(int(ILoadable::NotLoaded), 0);
    EXPECT_EQ(int(ILoadable::Loading), 1);
    EXPECT_EQ(int(ILoadable::Loaded), 2);
    EXPECT_EQ(int(ILoadable::LoadFailed), 3);
}

TEST(LoadableTest, WritingOffTheOwningThreadIsReported)
{
    // The chat belongs to the thread that creates it, here the test thread.
    Chat chat(3);
    testing::internal::CaptureStderr();
    chat.setMuted(true);
    chat.setLoading();
    // Writes from the owning thread must stay silent, or the check further down would prove
    // nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    std::thread writer([&chat] {
        chat.setUnreadMessageCount(2);
        chat.setLoaded();
    });
    // Joined before the capture ends, so all output of the writer is in the text.
    writer.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    EXPECT_NE(err.find("written outside its thread"), std::string::npos) << err;
}

TEST(ChatEntityMetaTest, EnumsAreReadableByName)
{
    // QML reads them as Chat.Type.SingleChat and Chat.ContactRole.Admin.
    const QMetaObject& meta = Chat::staticMetaObject;
    const QMetaEnum type = meta.enumerator(meta.indexOfEnumerator("Type"));
    // An enum not registered with the meta-object system would give an invalid QMetaEnum here, and
    // the lookups below would be pointless.
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type.keyToValue("UnknownChat"), -1);
    EXPECT_EQ(type.keyToValue("SingleChat"), 0);
    EXPECT_EQ(type.keyToValue("GroupChat"), 1);
    EXPECT_EQ(type.keyToValue("Private"), 2);
    EXPECT_EQ(type.keyToValue("Channel"), 3);
    const QMetaEnum role = meta.enumerator(meta.indexOfEnumerator("ContactRole"));
    ASSERT_TRUE(role.isValid());
    EXPECT_EQ(role.keyToValue("UnknownRole"), 0);
    EXPECT_EQ(role.keyToValue("Admin"), 1);
    EXPECT_EQ(role.keyToValue("User"), 2);
    EXPECT_EQ(role.keyToValue("Excluded"), 3);
    EXPECT_EQ(role.keyToValue("PendingUser"), 4);
    // The count includes inherited properties, and QObject brings objectName, so zero also means
    // that Chat is no QObject.
    EXPECT_EQ(meta.propertyCount(), 0);
}
