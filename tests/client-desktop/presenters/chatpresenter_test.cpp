// The chat presenter over the real chat and contact repositories (fake core),
// a fake message repository and a recording chat service: binding, the
// rights, the bound chat's notifications, sending, and the draft with its
// echoes.

#include "presenters/chatpresenter.h"
#include "support/desktop/chatpresentertestbed.h"

#include <QAbstractItemModel>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The notify signals expected when a bound presenter is set to id 0. The test compares them as a
// set, so neither the order here nor a signal emitted twice matters. A property whose signal is
// also announced on unbinding has to be added here, or the comparison fails.
const QStringList kUnboundAnnouncement{
    "chatIdChanged",          "canCallChanged",          "canEditChatPropertiesChanged", "chatTypeChanged",
    "chatEncryptedChanged",   "broadcastChanged",        "commentChatChanged",           "deviceBotChatChanged",
    "chatNameChanged",        "chatAvatarUrlChanged",    "chatMutedChanged",             "canSearchChanged",
    "canLeaveChatChanged",    "canOpenDetailsChanged",   "showFilesAndMediaChanged",     "showMemberListChanged",
    "membersChanged",         "membersCountChanged",     "unreadMessageCountChanged",    "draftChanged"};

// Adds nothing to the test bed; deriving from it only gives these tests a suite name of their own.
class ChatPresenterTest : public ChatPresenterTestBed
{
};

// Covers the three ways of setting the id: a new one fills the presenter, the same one again does
// nothing, and zero puts back the answers of a presenter that was never bound.
TEST_F(ChatPresenterTest, BindingTheSameIdTwiceIsSilentAndZeroReannouncesEverythingUnbound)
{
    ChatPresenter presenter;
    // The defaults without a chat: details may be opened and the type is -1. The same two values
    // are expected again after setChatId(0).
    EXPECT_TRUE(presenter.canOpenDetails());
    EXPECT_EQ(presenter.chatType(), -1);
    chat(10, Chat::GroupChat, true, {{kSelf, Chat::Admin}, {kPeer, Chat::User}}, "Team");
    presenter.setChatId(10);
    EXPECT_EQ(presenter.chatName(), "Team");
    EXPECT_TRUE(presenter.hasAdminRights());
    // The ids come out wrapped in Int64 inside the variants, in the order in which the chat was
    // given its members.
    EXPECT_EQ(presenter.members(), (QVariantList{QVariant::fromValue(Int64(kSelf)), QVariant::fromValue(Int64(kPeer))}));

    // The log starts after the first binding, so whatever it holds comes from the repeated call
    // alone.
    SignalLog log(presenter);
    presenter.setChatId(10);
    EXPECT_TRUE(log.names().isEmpty());

    presenter.setChatId(0);
    // Unbound, the sending rights are not announced.
    EXPECT_EQ(log.distinctNames(), QSet<QString>(kUnboundAnnouncement.cbegin(), kUnboundAnnouncement.cend()));
    // Only the first place is fixed: chatIdChanged leads. The set comparison above leaves the
    // order of the others open.
    EXPECT_EQ(log.names().first(), "chatIdChanged");
    EXPECT_EQ(presenter.chatId(), 0);
    EXPECT_EQ(presenter.chatName(), QString());
    EXPECT_EQ(presenter.chatType(), -1);
    EXPECT_TRUE(presenter.members().isEmpty());
    EXPECT_EQ(presenter.membersCount(), 0);
    EXPECT_FALSE(presenter.canSendMessage());
    EXPECT_FALSE(presenter.canSearch());
    EXPECT_TRUE(presenter.canOpenDetails());
    EXPECT_TRUE(presenter.draft().isEmpty());
}

// A view keeps the pointer to the members model, so rebinding has to refill that same object and
// not replace it.
TEST_F(ChatPresenterTest, RebindingRefillsAMembersModelThatWasReadWithOneReset)
{
    chat(10, Chat::GroupChat, true, {{kSelf, Chat::Admin}, {kPeer, Chat::User}});
    chat(11, Chat::GroupChat, true, {{kSelf, Chat::User}, {kPeer, Chat::User}, {7, Chat::Admin}});
    ChatPresenter presenter;
    presenter.setChatId(10);
    QAbstractItemModel* model = presenter.chatMembers();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 2);
    // A second read returns the same model; one created per read would leave earlier holders with
    // rows that no longer change.
    EXPECT_EQ(presenter.chatMembers(), model);

    // The spy is attached once the first read has filled the model. Clearing and filling as two
    // separate resets would count 2 here, and a view would briefly show an empty list.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    presenter.setChatId(11);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 3);
    presenter.setChatId(0);
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ChatPresenterTest, WithoutAChatRepositoryBindingLogsAndStaysUnbound)
{
    // The repository is taken away before the presenter is made, so the presenter has none from
    // the start.
    removeChatRepository();
    ChatPresenter presenter;
    LogCapture logs("app.ChatPresenter", QtCriticalMsg);
    presenter.setChatId(10);
    EXPECT_EQ(presenter.chatId(), 0);
    // filter() keeps the lines containing this text, so the check is for exactly one such line
    // whatever else was logged.
    EXPECT_TRUE(logs.lines().filter("Unable to access chat repository").size() == 1) << logs.lines().join('\n').toStdString();
    // Emptied so that the next comparison can demand the complete list of lines, which is the one
    // from members().
    logs.clear();
    EXPECT_TRUE(presenter.members().isEmpty());
    EXPECT_EQ(logs.lines(), QStringList{"ChatPresenter members Chat repository is not available!"});
}

// One row of the rights table: the state of a chat, its peer and the user, and the nine answers
// expected from a presenter bound to it.
struct RightsCase
{
    const char* name;
    Chat::Type type;
    bool encrypted;
    Chat::ContactRole selfRole;  // UnknownRole: not a member
    // Applied to the contact shared by all rows, not to the chat.
    bool peerBlocked;
    // When set, the row's own chat id is stored as the device bot's chat id.
    bool deviceBot;
    bool commentsFlag;
    // canSearch, canCall, canEditChatProperties, canLeaveChat, canSendMessage,
    // canSendAttachment, showFilesAndMedia, showMemberList, canOpenDetails
    const char* expected;
};

// Each digit of a row is one right, in the order listed at the struct. Blocking the peer turns
// "111011101" into "111000101": the fifth and sixth digits, sending messages and attachments, go
// to 0 and the rest stay. The device bot's "001000100" leaves editing the chat properties and
// showing files and media.
TEST_F(ChatPresenterTest, RightsFollowTypeEncryptionRoleBlockingAndTheDeviceBot)
{
    const RightsCase cases[] = {
        {"single", Chat::SingleChat, true, Chat::UnknownRole, false, false, false, "111011101"},
        {"single, peer blocked", Chat::SingleChat, true, Chat::UnknownRole, true, false, false, "111000101"},
        {"device bot", Chat::SingleChat, true, Chat::UnknownRole, false, true, false, "001000100"},
        {"group, admin", Chat::GroupChat, true, Chat::Admin, false, false, false, "111111111"},
        {"group, user", Chat::GroupChat, true, Chat::User, false, false, false, "110111111"},
        {"group, excluded", Chat::GroupChat, true, Chat::Excluded, false, false, false, "100100111"},
        {"unencrypted group, admin", Chat::GroupChat, false, Chat::Admin, false, false, false, "001110111"},
        {"comment chat", Chat::GroupChat, false, Chat::User, false, false, true, "000110001"},
        {"broadcast, user", Chat::Channel, false, Chat::User, false, false, false, "000100001"},
        {"broadcast, admin", Chat::Channel, false, Chat::Admin, false, false, false, "001110001"},
        {"encrypted channel, user", Chat::Channel, true, Chat::User, false, false, false, "110111111"},
        {"private", Chat::Private, true, Chat::UnknownRole, false, false, false, "100011101"},
        {"unknown", Chat::UnknownChat, true, Chat::UnknownRole, false, false, false, "100010101"},
    };
    qint64 id = 100;
    for (const RightsCase& c : cases) {
        // Each row gets a chat of its own, the first with id 101, so no role or flag is carried
        // over from the row before.
        ++id;
        // The peer is a member in all rows. The user is added only when the row gives a role, so
        // UnknownRole means that the user has no entry at all.
        QList<QPair<qint64, Chat::ContactRole>> members{{kPeer, Chat::User}};
        if (c.selfRole != Chat::UnknownRole)
            members.append({kSelf, c.selfRole});
        const QSharedPointer<Chat> entity = chat(id, c.type, c.encrypted, members);
        entity->setCommentsFlag(c.commentsFlag);
        // Written for false as well as true, because the contact outlives the row: the block set
        // by the second row would otherwise still hold for the third.
        peer_->setBlocked(c.peerBlocked);
        // This id is static, shared by all chats. Storing 0 takes back what the device bot's row
        // set, and as the last row stores 0 too, the table leaves no id behind.
        Chat::deviceBotChatId.store(c.deviceBot ? id : 0);
        ChatPresenter presenter;
        presenter.setChatId(id);
        // The order must be that of the digits in the expected string; a swapped pair would
        // compare one right with another's digit.
        const bool values[] = {presenter.canSearch(),         presenter.canCall(),
                               presenter.canEditChatProperties(), presenter.canLeaveChat(),
                               presenter.canSendMessage(),    presenter.canSendAttachment(),
                               presenter.showFilesAndMedia(), presenter.showMemberList(),
                               presenter.canOpenDetails()};
        // Joining the answers into one string makes a failure show all nine rights of the row at
        // once, next to its name.
        QString got;
        for (const bool v : values)
            got += v ? '1' : '0';
        EXPECT_EQ(got, QLatin1String(c.expected)) << c.name;
    }
}

TEST_F(ChatPresenterTest, UnblockingThePeerReannouncesTheSendingRights)
{
    // Blocked before binding, so the presenter starts without the sending rights and the later
    // change has something to give back.
    peer_->setBlocked(true);
    chat(20, Chat::SingleChat, true, {{kPeer, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(20);
    // The contact of a single chat is found from its members, here the peer alone.
    EXPECT_EQ(presenter.singleChatContactId(), kPeer);
    EXPECT_FALSE(presenter.canSendMessage());

    SignalLog log(presenter);
    // The contact is changed first and the repository's signal emitted after it, so a listener
    // that reads the rights on the signal gets the new answer.
    peer_->setBlocked(false);
    emit bed_.repository->contactDataChanged(peer_);
    EXPECT_EQ(log.count("canSendMessageChanged"), 1);
    EXPECT_EQ(log.count("canSendAttachmentChanged"), 1);
    EXPECT_TRUE(presenter.canSendMessage());
    EXPECT_TRUE(presenter.canSendAttachment());

    // Another contact's change is not the peer's.
    log.clear();
    emit bed_.repository->contactDataChanged(bed_.contact(33, "Other"));
    EXPECT_EQ(log.count("canSendMessageChanged"), 0);
}

// First the notifications of others must leave the presenter silent, then the same kinds for the
// bound chat must come through, each with its own signals.
TEST_F(ChatPresenterTest, NotificationsOfTheBoundChatOnly)
{
    const QSharedPointer<Chat> bound = chat(30, Chat::Channel, true, {{kSelf, Chat::User}});
    chat(31, Chat::Channel, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(30);
    SignalLog log(presenter);
    // Zero is tried beside a real other chat because it is the id of an unbound presenter; it must
    // not pass for the bound one.
    for (const qlonglong other : {qlonglong(31), qlonglong(0)}) {
        emit chats_->chatNameChanged(other);
        emit chats_->chatMutedChanged(other);
        emit chats_->chatUnreadMessageCountChanged(other);
        emit chats_->chatJoined(other, true);
        emit chats_->chatJoinUrl(other, CoreApi::ChatJoinUrlResult(0), "https://join/x");
        emit chats_->chatUpdateError(other);
        emit chatService_.inputFeedbackReceived(other, InputFeedback());
    }
    EXPECT_TRUE(log.names().isEmpty()) << log.names().join(' ').toStdString();

    // The test does not set the flag on the chat itself, so isJoined() turning true shows that
    // handling this signal records it there.
    emit chats_->chatJoined(30, true);
    EXPECT_TRUE(bound->isJoined());
    EXPECT_TRUE(presenter.joined());
    // One repository signal stands for both counters: the list at the end expects the unread count
    // and the mention count to be announced for it.
    emit chats_->chatUnreadMessageCountChanged(30);
    // A failed join-link answer changes nothing.
    emit chats_->chatJoinUrl(30, CoreApi::ChatJoinUrlResult(1), "https://join/bad");
    EXPECT_EQ(presenter.joinUrl(), QString());
    emit chats_->chatJoinUrl(30, CoreApi::ChatJoinUrlResult(0), "https://join/30");
    EXPECT_EQ(presenter.joinUrl(), "https://join/30");
    // The repository's signal carries the chat id, the presenter's of the same name carries the
    // text to show.
    QSignalSpy errors(&presenter, &ChatPresenter::chatUpdateError);
    emit chats_->chatUpdateError(30);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "Update error. Try again later.");
    InputFeedback feedback;
    feedback.text = "Wrong answer";
    feedback.type = InputFeedback::NegativeMessage;
    emit chatService_.inputFeedbackReceived(30, feedback);
    EXPECT_EQ(presenter.inputFeedback().text, "Wrong answer");
    // The complete list in order of emission. The failed join link adds no entry, so
    // joinUrlChanged appears once although two answers came.
    EXPECT_EQ(log.names(), (QStringList{"joinedChanged", "unreadMessageCountChanged", "unreadMentionCountChanged",
                                        "joinUrlChanged", "chatUpdateError", "inputFeedbackChanged"}));
}

// Checks that the bound chat's id is added to what the caller passes and that the other values
// arrive at the service unchanged.
TEST_F(ChatPresenterTest, SendingPassesTheOwnersArgumentsAndEmptyPathsSendNothing)
{
    chat(40, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(40);
    presenter.sendTextMessage("hello", "ents", "callback", 77);
    // An ASSERT, not an EXPECT: the lines below index the list and would read past its end if
    // nothing had been sent.
    ASSERT_EQ(chatService_.texts.size(), 1u);
    EXPECT_EQ(chatService_.texts[0].chatId, 40);
    EXPECT_EQ(chatService_.texts[0].text, "hello");
    EXPECT_EQ(chatService_.texts[0].entities, "ents");
    EXPECT_EQ(chatService_.texts[0].replyId, 77);

    // An empty path ends the call before the service is reached, even with a reply id given.
    presenter.sendMessageWithFile("", 1);
    presenter.sendMessageWithImage("", 1);
    EXPECT_TRUE(chatService_.files.empty());
    EXPECT_TRUE(chatService_.images.empty());
    presenter.sendMessageWithFile("/.chats/40/report.pdf", 5);
    // The image argument is handed on as it is and need not be a file path; here it is a key.
    presenter.sendMessageWithImage("prepared-key-1", 0);
    ASSERT_EQ(chatService_.files.size(), 1u);
    EXPECT_EQ(chatService_.files[0].path, "/.chats/40/report.pdf");
    EXPECT_EQ(chatService_.files[0].text, QString());
    EXPECT_EQ(chatService_.files[0].replyId, 5);
    ASSERT_EQ(chatService_.images.size(), 1u);
    EXPECT_EQ(chatService_.images[0].path, "prepared-key-1");

    presenter.editTextMessage("fixed", "e2", 12);
    ASSERT_EQ(chatService_.edits.size(), 1u);
    EXPECT_EQ(chatService_.edits[0].text, "fixed");
    // The recorded edit keeps the id of the edited message in replyId, so 12 is the message being
    // changed and not one replied to.
    EXPECT_EQ(chatService_.edits[0].replyId, 12);

    // The two calls record different ids: reading passes the message's 9, clearing the count
    // passes the bound chat's 40.
    presenter.setMessageReadStatus(9);
    presenter.clearUnreadMessageCount();
    EXPECT_EQ(chatService_.reads, QList<qint64>{9});
    EXPECT_EQ(chatService_.unreadCleared, QList<qint64>{40});
}

// Two presenters at once show that the value is common to them while the change signal is not.
TEST_F(ChatPresenterTest, TheChooseFilesFolderIsSharedAndOnlyTheWrittenPresenterAnnouncesIt)
{
    ChatPresenter first;
    ChatPresenter second;
    QSignalSpy firstChanges(&first, &ChatPresenter::chooseFilesFolderChanged);
    QSignalSpy secondChanges(&second, &ChatPresenter::chooseFilesFolderChanged);
    first.setChooseFilesFolder("/home/u/Pictures");
    EXPECT_EQ(second.chooseFilesFolder(), "/home/u/Pictures");
    // The second presenter writes what is already stored, so this counts as no change and its spy
    // stays at 0.
    second.setChooseFilesFolder("/home/u/Pictures");
    EXPECT_EQ(firstChanges.count(), 1);
    EXPECT_EQ(secondChanges.count(), 0);
    // The folder is held outside both presenters, so it is emptied here and not left set for
    // whatever runs next.
    first.setChooseFilesFolder(QString());
}

// Drafts.

QVariantMap draftMap(const QString& text, qint64 replyId = 0, qint64 editId = 0)
{
    // The map in the form the editor hands to setDraft(). The ids have to be wrapped in Int64, as
    // the map read from draft() has them too; 0 stands for no reply and no edit.
    return {{"text", text},
            {"textEntities", QByteArray()},
            {"replyId", QVariant::fromValue(Int64(replyId))},
            {"editId", QVariant::fromValue(Int64(editId))}};
}

// The same draft in the core's form: setDraft(draftMap("a")) is expected to reach the service as
// draftOf("a"). The entities stay empty in both.
ChatDraft draftOf(const QString& text, qint64 replyId = 0, qint64 editId = 0)
{
    ChatDraft draft;
    draft.text = text;
    draft.replyMessageId = replyId;
    draft.editMessageId = editId;
    return draft;
}

// An echo is the core's notification of a draft this presenter sent itself. Announcing it would
// make the editor reload text it already shows, so it has to be told apart from a change made
// elsewhere by comparing contents.
TEST_F(ChatPresenterTest, TheEchoOfATypedLetterIsSwallowedAndAnotherDevicesChangeIsShown)
{
    const QSharedPointer<Chat> entity = chat(50, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(50);
    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);

    presenter.setDraft(draftMap("a"));
    // The same draft again sends nothing, so one entry is expected and not two.
    presenter.setDraft(draftMap("a"));
    ASSERT_EQ(chatService_.drafts.size(), 1);
    EXPECT_EQ(chatService_.drafts[0].first, 50);
    EXPECT_EQ(chatService_.drafts[0].second, draftOf("a"));

    coreStoresDraft(entity, draftOf("a"));
    EXPECT_EQ(changes.count(), 0);

    // This text was not sent from here, so it matches no expected echo and is announced.
    coreStoresDraft(entity, draftOf("from the phone"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(presenter.draft().value("text").toString(), "from the phone");
}

// When the echo of "a" arrives the editor already holds "ab". Comparing it with the latest draft
// alone would take "a" for a foreign change and drop the "b", so earlier drafts still on their way
// must be recognised too.
TEST_F(ChatPresenterTest, FastTypingNeverResetsTheEditorToAnOlderDraft)
{
    const QSharedPointer<Chat> entity = chat(51, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(51);
    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);
    presenter.setDraft(draftMap("a"));
    presenter.setDraft(draftMap("ab"));
    coreStoresDraft(entity, draftOf("a"));
    coreStoresDraft(entity, draftOf("ab"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(chatService_.drafts.size(), 2);
}

// A thousand letters typed while the core stores none of their drafts: the
// echoes then come back one by one, in order. None of them is taken for a
// change made elsewhere (the editor would go back to it), and the last draft
// the core stores is the whole text, also when the chat is left first.
TEST_F(ChatPresenterTest, TypingFarAheadOfTheCoreLosesNoLetter)
{
    const QSharedPointer<Chat> entity = chat(56, Chat::GroupChat, true, {{kSelf, Chat::User}});
    chat(57, Chat::GroupChat, true, {{kSelf, Chat::User}});
    // The second pass leaves the chat before any echo is back. Both passes share the chat and the
    // service, so the recorded drafts are cleared at the start of each.
    for (const bool leaveFirst : {false, true}) {
        SCOPED_TRACE(leaveFirst);
        chatService_.drafts.clear();
        ChatPresenter presenter;
        presenter.setChatId(56);
        QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);
        QString text;
        for (int i = 0; i < 1000; ++i) {
            // The letters run from a to z and start again, but each draft is one longer than the
            // last, so all thousand differ and no echo can be mistaken for another.
            text += QChar('a' + i % 26);
            presenter.setDraft(draftMap(text));
        }
        // No echo has come yet, so this can only be the text the presenter itself holds, not the
        // chat's stored copy.
        EXPECT_EQ(presenter.draft().value("text").toString(), text);
        if (leaveFirst)
            presenter.setChatId(57);
        // Goes by index and reads the size on each pass, so that drafts the presenter sends in
        // answer to an echo are echoed as well. A range-based loop could not stand the list
        // growing under it.
        for (int echoed = 0; echoed < chatService_.drafts.size(); ++echoed) {
            if (chatService_.drafts[echoed].first == 56)
                coreStoresDraft(entity, chatService_.drafts[echoed].second);
        }
        // Leaving announces the draft once, as part of rebinding to chat 57. The echoes that
        // follow belong to a chat no longer bound and add nothing to that.
        EXPECT_EQ(changes.count(), leaveFirst ? 1 : 0);
        ASSERT_FALSE(chatService_.drafts.isEmpty());
        // Also shows that leaving did not send the text typed in chat 56 as a draft of chat 57.
        EXPECT_EQ(chatService_.drafts.last().first, 56);
        EXPECT_EQ(chatService_.drafts.last().second, draftOf(text));
        EXPECT_EQ(entity->draft().text, text);
        // After leaving, draft() answers for chat 57, so reading the text back makes sense only
        // when the presenter stayed.
        if (!leaveFirst) {
            EXPECT_EQ(presenter.draft().value("text").toString(), text);
        }
    }
}

// The chat's data arriving, or a reply's message, re-announce the draft
// while the letters typed last are still on their way to the core: the
// editor reads back what it wrote, not the chat's older copy (which would
// drop those letters).
TEST_F(ChatPresenterTest, ADraftReadWhileTypedLettersAreOnTheirWayHoldsThem)
{
    const QSharedPointer<Chat> entity = chat(55, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(55);
    presenter.setDraft(draftMap("Sup"));
    presenter.setDraft(draftMap("Supe"));
    // From here the chat's own copy is "Sup" while "Supe" is still waiting for its echo: the two
    // sources that draft() has to choose between.
    coreStoresDraft(entity, draftOf("Sup"));
    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);

    emit chats_->chatDataLoaded(55);
    // At least one, since loading the data may announce the draft more than once; what counts is
    // the text read afterwards.
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(presenter.draft().value("text").toString(), "Supe");

    // Once every echo is back the chat's own copy is read again.
    coreStoresDraft(entity, draftOf("Supe"));
    EXPECT_EQ(presenter.draft().value("text").toString(), "Supe");
    // With no echo outstanding, a change from elsewhere is read from the chat again and not hidden
    // behind the letters typed here.
    coreStoresDraft(entity, draftOf("from the phone"));
    EXPECT_EQ(presenter.draft().value("text").toString(), "from the phone");
}

TEST_F(ChatPresenterTest, ARefusedDraftDoesNotSwallowTheNextChangeFromAnotherDevice)
{
    const QSharedPointer<Chat> entity = chat(52, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(52);
    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);
    // The core refuses "a": no notification comes back.
    presenter.setDraft(draftMap("a"));
    // "a" is still awaited when this arrives. Counting outstanding echoes and not comparing them
    // would take it for the echo of "a" and hide the other device's text.
    coreStoresDraft(entity, draftOf("typed elsewhere"));
    EXPECT_EQ(changes.count(), 1);

    // A later echo of one's own draft drops the refused one with it.
    presenter.setDraft(draftMap("b"));
    presenter.setDraft(draftMap("bc"));
    // "bc" is the newest draft sent, so its echo also settles "b", which was sent before it.
    coreStoresDraft(entity, draftOf("bc"));
    // "b" is no longer awaited and therefore counts as a change from elsewhere: the spy goes from
    // 1 to 2, while the echo of "bc" added nothing.
    coreStoresDraft(entity, draftOf("b"));
    EXPECT_EQ(changes.count(), 2);
}

// The list of awaited echoes belongs to one binding. If "x" were still in it after leaving and
// coming back, its echo would be swallowed and the refilled editor would not be told of it.
TEST_F(ChatPresenterTest, RebindingForgetsTheDraftBookkeeping)
{
    const QSharedPointer<Chat> entity = chat(53, Chat::GroupChat, true, {{kSelf, Chat::User}});
    chat(54, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(53);
    presenter.setDraft(draftMap("x"));
    presenter.setChatId(54);
    presenter.setChatId(53);
    // Attached after the last rebinding, which announces the draft itself and would spoil the
    // count.
    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);
    coreStoresDraft(entity, draftOf("x"));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ChatPresenterTest, AReplyToAMessageNotCachedIsRequestedAndThenShown)
{
    const QSharedPointer<Chat> entity = chat(60, Chat::GroupChat, true, {{kSelf, Chat::User}});
    // Set on the chat before binding, so the presenter meets a draft whose replied message 900 is
    // not in the repository.
    entity->setDraft(draftOf("answer", 900));
    ChatPresenter presenter;
    presenter.setChatId(60);
    QVariantMap map = presenter.draft();
    EXPECT_EQ(map.value("text").toString(), "answer");
    EXPECT_EQ(qint64(map.value("replyId").value<Int64>()), 900);
    EXPECT_EQ(qint64(map.value("editId").value<Int64>()), 0);
    // The key is absent, not empty, until the message is known, so a reader can tell a missing
    // reply from a reply without text.
    EXPECT_FALSE(map.contains("replyText"));
    // One request, although binding and reading both had the chance to ask for the message.
    ASSERT_EQ(messages_->messageRequests.size(), 1);
    EXPECT_EQ(messages_->messageRequests[0].first, 900);

    QSignalSpy changes(&presenter, &ChatPresenter::draftChanged);
    // Put into the repository before the request is answered, so that it can be found when the
    // draft is read again.
    const QSharedPointer<MessageEntry> reply = addTextMessage(900, "the question", kPeer);
    messages_->messageRequests[0].second(900, reply);
    // Nothing is checked before this call, so the presenter is free to handle the answer later
    // than the callback.
    settle();
    ASSERT_EQ(changes.count(), 1);
    map = presenter.draft();
    EXPECT_EQ(map.value("replyText").toString(), "the question");
    EXPECT_EQ(qint64(map.value("replySenderId").value<Int64>()), kPeer);
}

// A draft either edits a message or replies to one. The text belonged to the edited message 500,
// so it is dropped together with that id and the reply to 501 starts empty.
TEST_F(ChatPresenterTest, AReplyWhileEditingClearsTheEditedTextAndId)
{
    const QSharedPointer<Chat> entity = chat(61, Chat::GroupChat, true, {{kSelf, Chat::User}});
    entity->setDraft(draftOf("edited text", 0, 500));
    ChatPresenter presenter;
    presenter.setChatId(61);
    presenter.setDraftReplyMessageId(501);
    ASSERT_EQ(chatService_.drafts.size(), 1);
    EXPECT_EQ(chatService_.drafts[0].second, draftOf(QString(), 501, 0));
}

TEST_F(ChatPresenterTest, OpeningOwnMessageForEditStoresItsTextAsTheDraft)
{
    chat(62, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(62);
    addTextMessage(700, "mine", kSelf, true);
    addTextMessage(701, "theirs", kPeer, false);
    // Two ids that must be ignored: 701 is someone else's message and 702 is not in the repository
    // at all.
    presenter.openMessageForEdit(701);
    presenter.openMessageForEdit(702);
    EXPECT_TRUE(chatService_.drafts.isEmpty());
    presenter.openMessageForEdit(700);
    ASSERT_EQ(chatService_.drafts.size(), 1);
    // The message id goes into the edit field and the reply id stays 0, the opposite of a reply
    // draft.
    EXPECT_EQ(chatService_.drafts[0].second, draftOf("mine", 0, 700));
}

// What QML reads: each property bound in a QML object follows its notify
// signal for the bound chat and ignores another chat's.
TEST_F(ChatPresenterTest, QmlBindingsFollowTheBoundChatsNotificationsOnly)
{
    // The chat starts with two members and the user as admin, so the later switch to one plain
    // member changes both the count and the admin binding.
    const QSharedPointer<Chat> bound = chat(70, Chat::Channel, true, {{kSelf, Chat::Admin}, {kPeer, Chat::User}}, "Old");
    const QSharedPointer<Chat> other = chat(71, Chat::Channel, true, {{kSelf, Chat::Admin}}, "Other");
    ChatPresenter presenter;
    presenter.setChatId(70);

    // Declared after the presenter, so the engine goes first at the end of the test and no binding
    // outlives the object it reads.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("presenter"), &presenter);
    QQmlComponent component(&engine);
    // A binding is evaluated again only when a notify signal of something it read fires. A value
    // that stays old therefore shows that the signal did not come, and a new one that it did.
    component.setData("import QtQml 2.15\n"
                      "QtObject {\n"
                      "  property string name: presenter.chatName\n"
                      "  property url avatar: presenter.chatAvatarUrl\n"
                      "  property bool muted: presenter.chatMuted\n"
                      "  property bool joined: presenter.joined\n"
                      "  property int unread: presenter.unreadMessageCount\n"
                      "  property int mentions: presenter.unreadMentionCount\n"
                      "  property int count: presenter.membersCount\n"
                      "  property string draftText: presenter.draft.text\n"
                      "  property string joinUrl: presenter.joinUrl\n"
                      "  property bool admin: presenter.hasAdminRights\n"
                      "  property string feedback: presenter.inputFeedback.text\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    // create() returns null when the QML has an error; the message then says which line was
    // refused.
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto read = [&](const char* name) { return object->property(name); };
    EXPECT_EQ(read("name").toString(), "Old");
    EXPECT_TRUE(read("admin").toBool());

    // The core changes both chats; only the other one is announced.
    for (const QSharedPointer<Chat>& entity : {bound, other}) {
        entity->setName("New");
        entity->setAvatarUrl(QUrl("image://avatars/new"));
        entity->setMuted(true);
        entity->setUnreadMessageCount(4);
        entity->setUnreadMentionCount(2);
        entity->setMembers({ChatMember{kSelf, Chat::User, {}}});
        entity->setDraft(draftOf("elsewhere"));
    }
    emit chats_->chatNameChanged(71);
    emit chats_->chatAvatarUrlChanged(71);
    emit chats_->chatMutedChanged(71);
    emit chats_->chatJoined(71, true);
    emit chats_->chatUnreadMessageCountChanged(71);
    emit chats_->chatMembersChanged(71);
    emit chats_->chatDraftChanged(71);
    emit chats_->chatJoinUrl(71, CoreApi::ChatJoinUrlResult(0), "https://join/71");
    InputFeedback feedback;
    feedback.text = "ok";
    emit chatService_.inputFeedbackReceived(71, feedback);
    EXPECT_EQ(read("name").toString(), "Old");
    EXPECT_EQ(read("avatar").toUrl(), QUrl());
    EXPECT_FALSE(read("muted").toBool());
    EXPECT_FALSE(read("joined").toBool());
    EXPECT_EQ(read("unread").toInt(), 0);
    EXPECT_EQ(read("mentions").toInt(), 0);
    EXPECT_EQ(read("count").toInt(), 2);
    EXPECT_EQ(read("draftText").toString(), QString());
    EXPECT_EQ(read("joinUrl").toString(), QString());
    EXPECT_TRUE(read("admin").toBool());
    EXPECT_EQ(read("feedback").toString(), QString());

    emit chats_->chatNameChanged(70);
    emit chats_->chatAvatarUrlChanged(70);
    emit chats_->chatMutedChanged(70);
    emit chats_->chatJoined(70, true);
    // Both counters follow from this one signal: unread becomes 4 and mentions 2.
    emit chats_->chatUnreadMessageCountChanged(70);
    // Serves two bindings, the count and the admin right, since the user's role comes from the
    // members too.
    emit chats_->chatMembersChanged(70);
    emit chats_->chatDraftChanged(70);
    emit chats_->chatJoinUrl(70, CoreApi::ChatJoinUrlResult(0), "https://join/70");
    emit chatService_.inputFeedbackReceived(70, feedback);
    EXPECT_EQ(read("name").toString(), "New");
    EXPECT_EQ(read("avatar").toUrl(), QUrl("image://avatars/new"));
    EXPECT_TRUE(read("muted").toBool());
    EXPECT_TRUE(read("joined").toBool());
    EXPECT_EQ(read("unread").toInt(), 4);
    EXPECT_EQ(read("mentions").toInt(), 2);
    EXPECT_EQ(read("count").toInt(), 1);
    EXPECT_EQ(read("draftText").toString(), "elsewhere");
    EXPECT_EQ(read("joinUrl").toString(), "https://join/70");
    EXPECT_FALSE(read("admin").toBool());
    EXPECT_EQ(read("feedback").toString(), "ok");
}

}  // namespace
