/*
 * Runs the mapper functions on hand-built core records and checks what ends up in the chat,
 * contact and file models. Small builders in the anonymous namespace make a well-formed record; a
 * test then spoils one code, value or list and maps again. The whole-object mappers also set the
 * load state, and mapChat accepts a chat only while it is Loading, so the chat tests call
 * setLoading before each mapping. The single-field mappers leave the load state alone and return
 * whether the model changed. No core, thread or event loop takes part: results can be read as soon
 * as the call returns.
 */
#include "repositories/mapper.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// The code is a plain int so that a test can pass numbers it has no enumerator for. With 0 the
// mappers take the value; with another code they disregard it, although it is still filled in
// here.
CoreApi::StringResult mapperTestText(const QString& value, int code = 0)
{
    CoreApi::StringResult result;
    result.code = static_cast<CoreApi::APIResult>(code);
    result.value = value;
    return result;
}

// The value stays set when the code reports a failure, which lets a test tell "value ignored" from
// "value was false anyway".
CoreApi::BoolResult mapperTestFlag(bool value, int code = 0)
{
    CoreApi::BoolResult result;
    result.code = static_cast<CoreApi::APIResult>(code);
    result.value = value;
    return result;
}

// Same convention as the text builder: a non-zero code turns the number into one the mappers
// replace by 0.
CoreApi::IntResult mapperTestNumber(int value, int code = 0)
{
    CoreApi::IntResult result;
    result.code = static_cast<CoreApi::APIResult>(code);
    result.value = value;
    return result;
}

// Builds the info of one member. It carries no member id: mapChatMembers takes the id from the
// same position of a separate list.
CoreApi::ChatMemberInfoResult mapperTestMemberInfo(int role, const QString& text, int code = 0)
{
    CoreApi::ChatMemberInfoResult result;
    result.code = static_cast<CoreApi::APIResult>(code);
    result.info.role = static_cast<CoreApi::ChatMemberRole>(role);
    result.info.text = text;
    return result;
}

// The type number decides which contact field takes the text: 0 the user name, 1 the phone, 2 the
// email. Other numbers are skipped by the mapper.
CoreApi::Credential mapperTestCredential(int type, const QString& text)
{
    CoreApi::Credential credential;
    credential.type = type;
    credential.original = text;
    return credential;
}

// A well-formed group chat with two members.
ChatDTO mapperTestChatDto()
{
    ChatDTO dto;
    dto.chatId = 42;
    // The properties next to the type are left at their defaults, which map to an encrypted chat
    // without the comments flag.
    dto.chatType.type = CoreApi::GroupChat;
    dto.name = mapperTestText(QStringLiteral("Team"));
    // The flag is inverted: false means that there is an avatar, so the mapped chat gets an image
    // URL.
    dto.avatarIsEmpty = mapperTestFlag(false);
    dto.unreadMessageCount = mapperTestNumber(3);
    dto.unreadMentionCount = mapperTestNumber(1);
    dto.muted = mapperTestFlag(true);
    dto.joined = mapperTestFlag(true);
    dto.draft.draft.text = QStringLiteral("draft");
    // Ids and infos are paired by position and must have the same length, so 100 gets the info
    // with role 0 and 101 the one with role 1. A test that empties one list has to neutralise the
    // other as well.
    dto.memberIds.list = {100, 101};
    dto.memberInfos = {mapperTestMemberInfo(0, QStringLiteral("owner")), mapperTestMemberInfo(1, QString())};
    dto.creationDate.value = QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC);
    return dto;
}

// A well-formed contact with one credential of each type the contact has a field for. The tests
// that map it a second time rely on every flag being true, since a reset to false is then visible.
ContactDTO mapperTestContactDto()
{
    ContactDTO dto;
    dto.contactId = 8;
    dto.displayName = mapperTestText(QStringLiteral("Alice Liddell"));
    dto.company = mapperTestText(QStringLiteral("Wonderland"));
    dto.hasAvatar = mapperTestFlag(true);
    dto.blocked = mapperTestFlag(true);
    dto.inContactList = mapperTestFlag(true);
    dto.knownCredentials.value = {mapperTestCredential(0, QStringLiteral("alice")),
                                  mapperTestCredential(1, QStringLiteral("+4400000000")),
                                  mapperTestCredential(2, QStringLiteral("alice@example.org"))};
    return dto;
}

// A fresh chat is NotLoaded and mapChat would refuse it, so the chat is moved to Loading first,
// the state in which a record is expected.
QSharedPointer<Chat> mapperTestLoadingChat(qint64 id = 42)
{
    auto chat = QSharedPointer<Chat>::create(id);
    chat->setLoading();
    return chat;
}

// Holds the mapped fields of a chat by value, because the test goes on to change the same object
// through its pointer. Load state and error text are left out on purpose: a refused mapping
// changes those two and nothing else.
struct MapperTestChatSnapshot
{
    Chat::Type type;
    bool encrypted, commentsFlag, joined, muted;
    QString name;
    QUrl avatar;
    int unread, mentions;
    QDateTime created;
    QList<ChatMember> members;
    ChatDraft draft;

    explicit MapperTestChatSnapshot(const Chat& c)
        : type(c.type()), encrypted(c.isEncrypted()), commentsFlag(c.commentsFlag()), joined(c.isJoined()),
          muted(c.isMuted()), name(c.name()), avatar(c.avatarUrl()), unread(c.unreadMessageCount()),
          mentions(c.unreadMentionCount()), created(c.creationDate()), members(c.members()), draft(c.draft())
    {
    }
    // Compares field by field, so a field added to the snapshot must be added here too or its
    // changes go unnoticed.
    bool operator==(const MapperTestChatSnapshot& o) const
    {
        return type == o.type && encrypted == o.encrypted && commentsFlag == o.commentsFlag && joined == o.joined
               && muted == o.muted && name == o.name && avatar == o.avatar && unread == o.unread
               && mentions == o.mentions && created == o.created && members == o.members && draft == o.draft;
    }
};

}  // namespace

// Maps a complete record once and checks each target field, including those whose values are
// translated on the way, such as roles and flags.
TEST(MapperChatTest, FullRecordFillsTheChat)
{
    auto chat = mapperTestLoadingChat();
    mapChat(chat, mapperTestChatDto());
    EXPECT_TRUE(chat->isLoaded());
    EXPECT_EQ(chat->type(), Chat::GroupChat);
    EXPECT_TRUE(chat->isEncrypted());
    EXPECT_FALSE(chat->commentsFlag());
    EXPECT_EQ(chat->name(), "Team");
    EXPECT_EQ(chat->unreadMessageCount(), 3);
    EXPECT_EQ(chat->unreadMentionCount(), 1);
    EXPECT_TRUE(chat->isMuted());
    EXPECT_TRUE(chat->isJoined());
    EXPECT_EQ(chat->draft().text, "draft");
    // The core's role 0 arrives as Admin and 1 as User; ids and texts are carried over unchanged.
    const QList<ChatMember> members = {{100, Chat::Admin, QStringLiteral("owner")}, {101, Chat::User, QString()}};
    EXPECT_EQ(chat->members(), members);
    EXPECT_EQ(chat->creationDate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC));
    // Only the path is compared because the query holds a number that differs with each mapping.
    EXPECT_EQ(chat->avatarUrl().path(), "/chat");
}

// Runs the refusal from each of the three states other than Loading. A chat that was Loaded ends
// as LoadFailed too, but keeps all its mapped fields.
TEST(MapperChatTest, ChatNotLoadingIsRefusedUnchanged)
{
    for (const auto state : {ILoadable::NotLoaded, ILoadable::Loaded, ILoadable::LoadFailed}) {
        // A new chat already is NotLoaded, so the first round needs no setter; the other two
        // states are reached through the setters below.
        auto chat = QSharedPointer<Chat>::create(42);
        if (state == ILoadable::Loaded)
            chat->setLoaded();
        if (state == ILoadable::LoadFailed)
            chat->setLoadError(QStringLiteral("earlier"));
        const MapperTestChatSnapshot before(*chat);
        // The failed check is written to stderr and does not end the process, so the text has to
        // be captured around the call to be tested.
        testing::internal::CaptureStderr();
        mapChat(chat, mapperTestChatDto());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
        EXPECT_NE(err.find("Invalid chat state"), std::string::npos) << err;
        EXPECT_EQ(chat->loadState(), ILoadable::LoadFailed);
        // The earlier error text of the LoadFailed round is replaced by the new one.
        EXPECT_EQ(chat->errorText(), "Invalid chat state");
        EXPECT_TRUE(MapperTestChatSnapshot(*chat) == before) << state;
    }
}

// Contrasts two kinds of failure. InvalidId on the chat type means that the chat does not exist
// and stops the mapping; another failing code costs only the field it belongs to.
TEST(MapperChatTest, UnknownChatIdFailsOtherCodesGiveDefaults)
{
    auto unknown = mapperTestLoadingChat();
    ChatDTO dto = mapperTestChatDto();
    // The type is the field that decides. The rest of the record stays valid, so the empty name
    // checked below shows that nothing after the type was applied.
    dto.chatType.code = CoreApi::APIResult::InvalidId;
    mapChat(unknown, dto);
    EXPECT_EQ(unknown->loadState(), ILoadable::LoadFailed);
    EXPECT_EQ(unknown->errorText(), "Invalid chat id");
    EXPECT_EQ(unknown->type(), Chat::UnknownChat);
    EXPECT_TRUE(unknown->name().isEmpty());

    // Any other failing code is not a failure: every such field takes its default.
    ChatDTO failing = mapperTestChatDto();
    const auto code2 = static_cast<CoreApi::APIResult>(2);
    failing.chatType.code = code2;
    failing.name.code = code2;
    failing.unreadMessageCount.code = code2;
    failing.unreadMentionCount.code = code2;
    failing.muted.code = code2;
    failing.joined.code = code2;
    failing.draft.code = code2;
    // The id list reports failure in a status instead of a code. It still holds 100 and 101, which
    // the mapper has to disregard: taken at face value, two ids would not match the emptied infos.
    failing.memberIds.status = 2;
    failing.memberInfos.clear();
    failing.creationDate.code = code2;
    auto chat = mapperTestLoadingChat();
    mapChat(chat, failing);
    EXPECT_TRUE(chat->isLoaded());
    // The default after a failed type read is SingleChat, whereas the unknown chat above keeps
    // UnknownChat.
    EXPECT_EQ(chat->type(), Chat::SingleChat);
    EXPECT_TRUE(chat->isEncrypted());
    EXPECT_TRUE(chat->name().isEmpty());
    EXPECT_EQ(chat->unreadMessageCount(), 0);
    EXPECT_FALSE(chat->isMuted());
    EXPECT_FALSE(chat->isJoined());
    EXPECT_EQ(chat->draft(), ChatDraft());
    EXPECT_EQ(chat->membersCount(), 0);
    EXPECT_FALSE(chat->creationDate().isValid());
}

// Encryption and comments flag are taken from the properties only when the mapping changes the
// chat's type. The test maps one chat four times and alters the type and the flags separately to
// show that.
TEST(MapperChatTest, PropertyFlagsFollowOnlyAChangeOfType)
{
    ChatDTO dto = mapperTestChatDto();
    // 0x7D is binary 1111101, so bits 0, 2, 3, 4, 5 and 6 are set. The 0x65 used further down
    // lacks bits 3 and 4, and that is enough to make it no comments chat.
    dto.chatType.properties = CoreApi::ChatProperties::fromBits(0x7D);  // a comments chat
    auto chat = mapperTestLoadingChat();
    mapChat(chat, dto);
    EXPECT_FALSE(chat->isEncrypted());
    EXPECT_TRUE(chat->commentsFlag());
    EXPECT_TRUE(chat->isCommentChat());

    // Same type, other flags: the two flags stay.
    dto.chatType.properties = CoreApi::ChatProperties();
    // The previous mapping left the chat Loaded, and mapChat would refuse it in that state.
    chat->setLoading();
    mapChat(chat, dto);
    EXPECT_FALSE(chat->isEncrypted());
    EXPECT_TRUE(chat->commentsFlag());

    // A new type brings the flags along.
    dto.chatType.type = CoreApi::Channel;
    // Group to channel is a change of type, so the default properties put in above, which the last
    // mapping skipped, now take effect.
    chat->setLoading();
    mapChat(chat, dto);
    EXPECT_EQ(chat->type(), Chat::Channel);
    EXPECT_TRUE(chat->isEncrypted());
    EXPECT_FALSE(chat->commentsFlag());

    // A free-to-join unencrypted group (flags 0, 2, 5, 6) is no comments chat.
    dto.chatType.type = CoreApi::GroupChat;
    dto.chatType.properties = CoreApi::ChatProperties::fromBits(0x65);
    chat->setLoading();
    mapChat(chat, dto);
    EXPECT_FALSE(chat->isEncrypted());
    EXPECT_FALSE(chat->isCommentChat());
    // The helper looks at type and flags together: a group with 0x65 gives false, a group with
    // 0x7D true, and a channel with 0x7D false again.
    EXPECT_FALSE(ChatPropertyFlags::namedByIVTitle(dto.chatType));
    dto.chatType.properties = CoreApi::ChatProperties::fromBits(0x7D);
    EXPECT_TRUE(ChatPropertyFlags::namedByIVTitle(dto.chatType));
    dto.chatType.type = CoreApi::Channel;
    EXPECT_FALSE(ChatPropertyFlags::namedByIVTitle(dto.chatType));
}

// A private chat shows a fixed name whatever is stored. mapChatName compares the incoming text
// with the shown name, not with the stored one, and this decides its return value.
TEST(MapperChatTest, PrivateChatStoresTheCoreNameAgainstTheDisplayedOne)
{
    auto chat = QSharedPointer<Chat>::create(5);
    chat->setType(Chat::Private);
    EXPECT_TRUE(mapChatName(chat, mapperTestText(QStringLiteral("Saved"))));
    EXPECT_EQ(chat->name(), "Private messages");
    // The stored name already is "Saved", yet it differs from the displayed text.
    EXPECT_TRUE(mapChatName(chat, mapperTestText(QStringLiteral("Saved"))));
    // The incoming text equals the shown name here, so no change is reported.
    EXPECT_FALSE(mapChatName(chat, mapperTestText(QStringLiteral("Private messages"))));

    auto group = QSharedPointer<Chat>::create(6);
    EXPECT_TRUE(mapChatName(group, mapperTestText(QStringLiteral("Team"))));
    EXPECT_FALSE(mapChatName(group, mapperTestText(QStringLiteral("Team"))));
    // Same text, but with a failing code: the name becomes empty, and that counts as a change.
    EXPECT_TRUE(mapChatName(group, mapperTestText(QStringLiteral("Team"), 1)));
    EXPECT_TRUE(group->name().isEmpty());
}

// Each mapping of an existing avatar has to give a new URL, since an unchanged one would not make
// a view fetch the picture again. The number in the query therefore grows strictly, even between
// two calls within the same millisecond.
TEST(MapperChatTest, ChatImageUrlsAreFreshEachTime)
{
    auto chat = QSharedPointer<Chat>::create(42);
    // Captures the growing number and pins the id to that of the chat.
    const QRegularExpression form(QStringLiteral("^image://zorvek/chat\\?unique=(\\d+)&id=42$"));
    // Taken before the first mapping, as a lower bound: the number starts no earlier than the
    // current time in milliseconds.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(mapChatAvatar(chat, mapperTestFlag(false)));
    const QString first = chat->avatarUrl().toString();
    EXPECT_TRUE(mapChatAvatar(chat, mapperTestFlag(false)));
    const QString second = chat->avatarUrl().toString();
    EXPECT_NE(first, second);
    const QRegularExpressionMatch firstMatch = form.match(first);
    const QRegularExpressionMatch secondMatch = form.match(second);
    ASSERT_TRUE(firstMatch.hasMatch()) << first.toStdString();
    ASSERT_TRUE(secondMatch.hasMatch()) << second.toStdString();
    EXPECT_GE(firstMatch.captured(1).toLongLong(), before);
    EXPECT_GT(secondMatch.captured(1).toLongLong(), firstMatch.captured(1).toLongLong());

    // An empty avatar clears the URL; a failed read still gets one.
    EXPECT_TRUE(mapChatAvatar(chat, mapperTestFlag(true)));
    EXPECT_TRUE(chat->avatarUrl().isEmpty());
    // The value says "empty" but the read failed, so the value does not count and the chat gets a
    // URL.
    EXPECT_TRUE(mapChatAvatar(chat, mapperTestFlag(true, 1)));
    EXPECT_TRUE(form.match(chat->avatarUrl().toString()).hasMatch());
}

// Covers the return values: true when the model changed, false when the same data comes again.
// Null chats are accepted and give false.
TEST(MapperChatTest, SingleFieldMappersReportChanges)
{
    auto chat = QSharedPointer<Chat>::create(1);
    // The unread count is 0 already; the mentions going from 0 to 2 are enough for a reported
    // change.
    EXPECT_TRUE(mapChatUnreadCounts(chat, mapperTestNumber(0), mapperTestNumber(2)));
    EXPECT_EQ(chat->unreadMentionCount(), 2);
    EXPECT_FALSE(mapChatUnreadCounts(chat, mapperTestNumber(0), mapperTestNumber(2)));
    // Unread goes from 0 to 5, while the failed mention read drops its 2 and sets 0.
    EXPECT_TRUE(mapChatUnreadCounts(chat, mapperTestNumber(5), mapperTestNumber(2, 1)));
    EXPECT_EQ(chat->unreadMessageCount(), 5);
    EXPECT_EQ(chat->unreadMentionCount(), 0);

    EXPECT_TRUE(mapChatMuted(chat, mapperTestFlag(true)));
    EXPECT_FALSE(mapChatMuted(chat, mapperTestFlag(true)));
    // The chat is muted, the read fails, the default false is stored, and this is reported as a
    // change.
    EXPECT_TRUE(mapChatMuted(chat, mapperTestFlag(true, 2)));
    EXPECT_FALSE(chat->isMuted());
    // None of them touches the load state.
    EXPECT_TRUE(chat->isNotLoaded());

    const QSharedPointer<Chat> none;
    EXPECT_FALSE(mapChatName(none, mapperTestText(QStringLiteral("x"))));
    EXPECT_FALSE(mapChatAvatar(none, mapperTestFlag(false)));
    EXPECT_FALSE(mapChatUnreadCounts(none, mapperTestNumber(1), mapperTestNumber(1)));
    EXPECT_FALSE(mapChatMuted(none, mapperTestFlag(true)));
    EXPECT_FALSE(mapChatDraft(none, CoreApi::ChatDraftV2Result()));
    EXPECT_FALSE(mapChatMembers(none, CoreApi::Int64ListResult(), {}));
    // mapChat returns nothing, so reaching the end of the test is the check for a null chat.
    mapChat(none, mapperTestChatDto());
}

// Goes through the known core roles and one unknown number, and checks that only the unknown one
// produces the check message.
TEST(MapperChatTest, MemberRolesAreShiftedByOne)
{
    struct Case
    {
        // An int instead of the enum, so that the table can hold a value such as 7 that the
        // mapper's switch does not handle.
        int coreRole;
        Chat::ContactRole role;
        bool dcheck;
    };
    const Case cases[] = {
        {0, Chat::Admin, false},      {1, Chat::User, false},          {2, Chat::Excluded, false},
        {3, Chat::PendingUser, false}, {7, Chat::UnknownRole, true},
    };
    for (const Case& c : cases) {
        // A new chat for each role starts with no members, so every round has a change to report.
        auto chat = QSharedPointer<Chat>::create(1);
        CoreApi::Int64ListResult ids;
        ids.list = {55};
        testing::internal::CaptureStderr();
        EXPECT_TRUE(mapChatMembers(chat, ids, {mapperTestMemberInfo(c.coreRole, QStringLiteral("t"))}));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(chat->members(), (QList<ChatMember>{{55, c.role, QStringLiteral("t")}})) << c.coreRole;
        EXPECT_EQ(err.find("Some new chat member role not handled in switch") != std::string::npos, c.dcheck)
            << c.coreRole << err;
    }
}

// One chat is taken through a first fill, a repeat, a mismatched list, a changed text and an
// unknown chat. The steps build on each other, so their order matters.
TEST(MapperChatTest, MemberListsChangeOnlyWhenTheyDiffer)
{
    auto chat = QSharedPointer<Chat>::create(1);
    CoreApi::Int64ListResult ids;
    ids.list = {1, 2, 3};
    // The second info carries role 2 and text "b" but a failing code, so neither may appear in the
    // member list.
    const QList<CoreApi::ChatMemberInfoResult> infos = {mapperTestMemberInfo(0, QStringLiteral("a")),
                                                        mapperTestMemberInfo(2, QStringLiteral("b"), 1),
                                                        mapperTestMemberInfo(3, QStringLiteral("c"))};
    EXPECT_TRUE(mapChatMembers(chat, ids, infos));
    // A member whose info failed is a plain user without text.
    const QList<ChatMember> expected = {{1, Chat::Admin, QStringLiteral("a")},
                                        {2, Chat::User, QString()},
                                        {3, Chat::PendingUser, QStringLiteral("c")}};
    EXPECT_EQ(chat->members(), expected);
    EXPECT_FALSE(mapChatMembers(chat, ids, infos));

    // Three ids with two infos: old list kept, no change reported.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mapChatMembers(chat, ids, infos.mid(0, 2)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Must have same size"), std::string::npos) << err;
    EXPECT_EQ(chat->members(), expected);

    // Text alone counts as a difference.
    QList<CoreApi::ChatMemberInfoResult> renamed = infos;
    // Writing to the copy leaves infos as it was, because a QList detaches on write. Only the text
    // of the third member differs.
    renamed[2].info.text = QStringLiteral("d");
    EXPECT_TRUE(mapChatMembers(chat, ids, renamed));
    EXPECT_EQ(chat->members().at(2).text, "d");

    // Unknown chat: no ids and no infos give an empty list.
    CoreApi::Int64ListResult unknown;
    // The list holds three ids although the status reports a failure. They must be disregarded, or
    // three ids against no infos would be refused as a mismatch and the old members kept.
    unknown.status = 1;
    unknown.list = {1, 2, 3};
    EXPECT_TRUE(mapChatMembers(chat, unknown, {}));
    EXPECT_EQ(chat->membersCount(), 0);
}

// A draft record has one message id and a kind that says what the id is for. Kind 1 makes it the
// edited message, kind 2 the one replied to, and with another kind it is dropped.
TEST(MapperChatTest, DraftKindSelectsTheId)
{
    struct Case
    {
        int kind;
        qint64 replyId;
        qint64 editId;
    };
    // With id 55, kind 1 gives reply 0 and edit 55, kind 2 the reverse; 0 and 9 leave both at 0.
    const Case cases[] = {{1, 0, 55}, {2, 55, 0}, {0, 0, 0}, {9, 0, 0}};
    for (const Case& c : cases) {
        auto chat = QSharedPointer<Chat>::create(1);
        CoreApi::ChatDraftV2Result result;
        result.draft.text = QStringLiteral("hello");
        result.draft.type = c.kind;
        result.draft.messageId = 55;
        result.draft.textEntities = QByteArrayLiteral("{\"version\":1}");
        EXPECT_TRUE(mapChatDraft(chat, result));
        EXPECT_EQ(chat->draft().replyMessageId, c.replyId) << c.kind;
        EXPECT_EQ(chat->draft().editMessageId, c.editId) << c.kind;
        EXPECT_EQ(chat->draft().text, "hello");
        EXPECT_EQ(chat->draft().textEntities, QByteArrayLiteral("{\"version\":1}"));

        // A failed read is an empty draft, and still reported.
        result.code = CoreApi::APIResult::InvalidId;
        EXPECT_TRUE(mapChatDraft(chat, result));
        EXPECT_EQ(chat->draft(), ChatDraft());
    }
}

// The contact goes in as NotLoaded and is accepted: unlike mapChat, mapContact needs no Loading
// state beforehand.
TEST(MapperContactTest, FullRecordFillsTheContact)
{
    auto contact = QSharedPointer<Contact>::create(8);
    mapContact(contact, mapperTestContactDto());
    EXPECT_TRUE(contact->isLoaded());
    EXPECT_EQ(contact->displayName(), "Alice Liddell");
    EXPECT_EQ(contact->companyName(), "Wonderland");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^image://zorvek/contact\\?unique=\\d+&id=8$"))
                    .match(contact->avatarUrl().toString())
                    .hasMatch())
        << contact->avatarUrl().toString().toStdString();
    EXPECT_TRUE(contact->isBlocked());
    EXPECT_TRUE(contact->isInContactList());
    EXPECT_EQ(contact->userName(), "alice");
    EXPECT_EQ(contact->phone(), "+4400000000");
    EXPECT_EQ(contact->email(), "alice@example.org");
}

// A name is rewritten only if it breaks the rules: then it is trimmed, and runs of white space
// shrink to one space. A company name of 60 characters is cut to 50.
TEST(MapperContactTest, NamesAreNormalised)
{
    ContactDTO dto = mapperTestContactDto();
    dto.displayName = mapperTestText(QStringLiteral("  Bob\t  Builder "));
    dto.company = mapperTestText(QString(60, QLatin1Char('c')));
    auto contact = QSharedPointer<Contact>::create(8);
    mapContact(contact, dto);
    EXPECT_EQ(contact->displayName(), "Bob Builder");
    EXPECT_EQ(contact->companyName(), QString(50, QLatin1Char('c')));

    // A name that passes the rules stays as it is, spaces and all.
    dto.displayName = mapperTestText(QStringLiteral("Bob  Builder"));
    mapContact(contact, dto);
    EXPECT_EQ(contact->displayName(), "Bob  Builder");
}

// InvalidId on the display name means that the contact does not exist. The contact becomes
// LoadFailed, yet what was known about it stays, so a view can go on showing it.
TEST(MapperContactTest, UnknownContactKeepsEveryField)
{
    auto contact = QSharedPointer<Contact>::create(8);
    mapContact(contact, mapperTestContactDto());
    // Comparing the whole URL is a strict test, as mapping the avatar again would have put a new
    // number into it.
    const QUrl avatar = contact->avatarUrl();

    ContactDTO unknown;
    unknown.contactId = 8;
    unknown.displayName.code = CoreApi::APIResult::InvalidId;
    mapContact(contact, unknown);
    EXPECT_EQ(contact->loadState(), ILoadable::LoadFailed);
    EXPECT_EQ(contact->errorText(), "Invalid contact id");
    EXPECT_EQ(contact->displayName(), "Alice Liddell");
    EXPECT_EQ(contact->companyName(), "Wonderland");
    EXPECT_EQ(contact->avatarUrl(), avatar);
    EXPECT_TRUE(contact->isBlocked());
    EXPECT_TRUE(contact->isInContactList());
    EXPECT_EQ(contact->userName(), "alice");
    EXPECT_EQ(contact->phone(), "+4400000000");
    EXPECT_EQ(contact->email(), "alice@example.org");
}

// Failures other than InvalidId still leave the contact Loaded. The contact is filled first, so
// that each empty field below was cleared and not just untouched.
TEST(MapperContactTest, FailedReadsGiveDefaults)
{
    auto contact = QSharedPointer<Contact>::create(8);
    mapContact(contact, mapperTestContactDto());
    ContactDTO failing = mapperTestContactDto();
    const auto code2 = static_cast<CoreApi::APIResult>(2);
    failing.displayName.code = code2;
    failing.company.code = code2;
    // A failed avatar read gives no URL here, the opposite of the chat avatar, where a failed read
    // still gets one.
    failing.hasAvatar.code = code2;
    failing.blocked.code = code2;
    failing.inContactList.code = code2;
    failing.knownCredentials.code = code2;
    mapContact(contact, failing);
    EXPECT_TRUE(contact->isLoaded());
    EXPECT_TRUE(contact->displayName().isEmpty());
    EXPECT_TRUE(contact->companyName().isEmpty());
    EXPECT_TRUE(contact->avatarUrl().isEmpty());
    EXPECT_FALSE(contact->isBlocked());
    EXPECT_FALSE(contact->isInContactList());
    EXPECT_TRUE(contact->userName().isEmpty());
    EXPECT_TRUE(contact->phone().isEmpty());
    EXPECT_TRUE(contact->email().isEmpty());
}

// The credential list replaces all three fields at once. If a type occurs twice the later entry
// wins, and type 3 has no field and is skipped.
TEST(MapperContactTest, LaterCredentialOfATypeWins)
{
    auto contact = QSharedPointer<Contact>::create(8);
    // Set beforehand to show that a type absent from the list is cleared rather than kept.
    contact->setPhone(QStringLiteral("+100000000"));
    CoreApi::CredentialListResult credentials;
    credentials.value = {mapperTestCredential(2, QStringLiteral("first@example.org")),
                         mapperTestCredential(3, QStringLiteral("ignored")),
                         mapperTestCredential(2, QStringLiteral("second@example.org"))};
    EXPECT_TRUE(mapContactCredentials(contact, credentials));
    EXPECT_EQ(contact->email(), "second@example.org");
    // Types not in the list are emptied.
    EXPECT_TRUE(contact->userName().isEmpty());
    EXPECT_TRUE(contact->phone().isEmpty());
    // The combined text holds just the email, so the two empty credentials leave no separators
    // behind.
    EXPECT_EQ(contact->credentials(), "second@example.org");

    EXPECT_FALSE(mapContactCredentials(QSharedPointer<Contact>(), credentials));
    mapContact(QSharedPointer<Contact>(), mapperTestContactDto());
}

// Copies one core file record into the model, then maps a changed record over it. The suffix
// follows from the name, so a new name has to update it as well.
TEST(MapperFileInfoTest, RecordIsCopiedAndLoaded)
{
    CoreApi::FileInfo record;
    record.id = 12;
    record.name = QStringLiteral("report.final.PDF");
    record.fileType = QStringLiteral("application/pdf");
    record.dateTimeCreate = QDateTime(QDate(2023, 1, 2), QTime(3, 4), Qt::UTC);
    record.fileSize = 4096;
    record.initiator = 77;
    record.messageId = 88;
    record.hasThumbnail = true;

    auto file = QSharedPointer<FileInfo>::create(12);
    mapFileInfo(file, record);
    EXPECT_TRUE(file->isLoaded());
    EXPECT_EQ(file->name(), "report.final.PDF");
    // Only the part after the last dot counts, and its case is kept: "report.final.PDF" gives
    // "PDF".
    EXPECT_EQ(file->suffix(), "PDF");
    EXPECT_EQ(file->type(), "application/pdf");
    EXPECT_EQ(file->lastModified(), record.dateTimeCreate);
    EXPECT_EQ(file->size(), 4096);
    EXPECT_EQ(file->initiatorId(), 77);
    EXPECT_EQ(file->messageId(), 88);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^image://zorvek/file\\?unique=\\d+&id=12$"))
                    .match(file->thumbnailUrl().toString())
                    .hasMatch());

    // No state check: a failed entity is loaded again, the thumbnail cleared.
    file->setLoadError(QStringLiteral("x"));
    record.hasThumbnail = false;
    // A name without a dot has no suffix, so the "PDF" of the first mapping must go.
    record.name = QStringLiteral("README");
    mapFileInfo(file, record);
    EXPECT_TRUE(file->isLoaded());
    EXPECT_TRUE(file->thumbnailUrl().isEmpty());
    EXPECT_TRUE(file->suffix().isEmpty());
    mapFileInfo(QSharedPointer<FileInfo>(), record);
}
