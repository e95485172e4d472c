#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

using namespace CoreApi;

namespace {

constexpr qint64 kMembersMe = 1;
constexpr qint64 kMembersGroup = 30;
constexpr qint64 kMembersSingle = 31;
constexpr qint64 kMembersPrivate = 32;
constexpr qint64 kMembersUnknownChat = 99;

}  // namespace

class ChatsControllerMembersTest : public ChatsControllerFixture
{
protected:
    ChatsControllerMembersTest()
    {
        contacts_->myContactId = kMembersMe;
        chats_->add(kMembersGroup, GroupChat, 3000);
        chats_->add(kMembersSingle, SingleChat, 0, 2);
        chats_->add(kMembersPrivate, Private, 0, kMembersMe);
        controller_ = makeController();
        controller_->initialize();
    }

    void member(qint64 chatId, qint64 contactId, const QString& name, int role, const QByteArray& hash = {})
    {
        chats_->members[chatId] << contactId;
        ::ChatMemberInfo info;
        info.role = role;
        info.description = QStringLiteral("text of %1").arg(contactId);
        chats_->memberInfos[chatId][contactId] = info;
        contacts_->contacts[contactId].name = name;
        if (!hash.isEmpty())
            contacts_->hashes[contactId] = hash;
    }

    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerMembersTest, AdministratorsComeFirstThenNamesByCodeUnitsThenHashes)
{
    member(kMembersGroup, 5, QStringLiteral("b"), ChatMemberUser, "h5");
    member(kMembersGroup, 6, QStringLiteral("Z"), ChatMemberAdmin, "h6");
    member(kMembersGroup, 7, QStringLiteral("A"), ChatMemberUser, "h7");
    member(kMembersGroup, 8, QStringLiteral("Same"), ChatMemberUser, "\x02");
    member(kMembersGroup, 9, QStringLiteral("Same"), ChatMemberUser, "\x01");
    member(kMembersGroup, kMembersMe, QStringLiteral("Me"), ChatMemberPending, "h1");
    // A member the contacts model does not hold: empty name, first of the others.
    chats_->members[kMembersGroup] << 40;

    const Int64ListResult members = controller_->getChatMembersList(kMembersGroup);
    EXPECT_EQ(members.status, 0);
    EXPECT_EQ(members.list, (QList<qint64>{6, 40, 7, kMembersMe, 9, 8, 5}));
}

TEST_F(ChatsControllerMembersTest, ASingleChatDropsTheOwnIdAndThePrivateChatKeepsIt)
{
    member(kMembersSingle, kMembersMe, QStringLiteral("Me"), ChatMemberUser);
    member(kMembersSingle, 2, QStringLiteral("Peer"), ChatMemberUser);
    member(kMembersPrivate, kMembersMe, QStringLiteral("Me"), ChatMemberUser);

    EXPECT_EQ(controller_->getChatMembersList(kMembersSingle).list, QList<qint64>{2});
    EXPECT_EQ(controller_->getChatMembersList(kMembersPrivate).list, QList<qint64>{kMembersMe});
    const Int64ListResult unknown = controller_->getChatMembersList(kMembersUnknownChat);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.list.isEmpty());
}

TEST_F(ChatsControllerMembersTest, RolesAndInformationOfMembersAbsentMembersAndUnknownChats)
{
    member(kMembersGroup, 6, QStringLiteral("Z"), ChatMemberAdmin);

    ChatMemberRoleResult role = controller_->getChatMemberRoleInChat(kMembersGroup, 6);
    EXPECT_EQ(int(role.code), 0);
    EXPECT_EQ(role.role, ChatMemberAdmin);
    role = controller_->getChatMemberRoleInChat(kMembersGroup, 77);
    EXPECT_EQ(int(role.code), 0);
    EXPECT_EQ(role.role, ChatMemberExcluded);

    ChatMemberInfoResult info = controller_->getChatMemberInfo(kMembersGroup, 6);
    EXPECT_EQ(int(info.code), 0);
    EXPECT_EQ(info.info.role, ChatMemberAdmin);
    EXPECT_EQ(info.info.text, QStringLiteral("text of 6"));
    info = controller_->getChatMemberInfo(kMembersGroup, 77);
    EXPECT_EQ(int(info.code), 0);
    EXPECT_EQ(info.info.role, ChatMemberExcluded);
    EXPECT_TRUE(info.info.text.isEmpty());

    LogCapture debug("c.chats.cn", QtDebugMsg);
    EXPECT_EQ(int(controller_->getChatMemberRoleInChat(kMembersUnknownChat, 6).code), 1);
    EXPECT_EQ(int(controller_->getChatMemberInfo(kMembersUnknownChat, 6).code), 1);
    EXPECT_EQ(debug.lines().filter(QStringLiteral("getChatMemberRoleInChat chatId= 99 , result= 1")).size(), 1)
        << debug.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(debug.lines().filter(QStringLiteral("getChatMemberInfo chatId= 99 , result= 1")).size(), 1);
}

TEST_F(ChatsControllerMembersTest, SuggestionsKeepNamesContainingThePartInAnyCaseSortedByName)
{
    member(kMembersGroup, 5, QStringLiteral("aNna"), ChatMemberUser);
    member(kMembersGroup, 6, QStringLiteral("Bob"), ChatMemberAdmin);
    member(kMembersGroup, 7, QStringLiteral("Diana"), ChatMemberUser);
    member(kMembersGroup, kMembersMe, QStringLiteral("An Me"), ChatMemberUser);

    Int64ListResult suggested = controller_->getChatSuggestedContacts(kMembersGroup, QStringLiteral("an"));
    EXPECT_EQ(suggested.status, 0);
    EXPECT_EQ(suggested.list, (QList<qint64>{kMembersMe, 7, 5}));

    suggested = controller_->getChatSuggestedContacts(kMembersGroup, QString());
    EXPECT_EQ(suggested.list, (QList<qint64>{kMembersMe, 6, 7, 5}));

    suggested = controller_->getChatSuggestedContacts(kMembersUnknownChat, QStringLiteral("an"));
    EXPECT_EQ(suggested.status, 1);
    EXPECT_TRUE(suggested.list.isEmpty());
}
