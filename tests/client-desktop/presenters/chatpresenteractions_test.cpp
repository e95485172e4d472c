// The chat presenter's chat actions and their result texts, members and
// admins, group name and avatar, mention suggestions, comments chats,
// instant views and text-preview links, over the real chat repository and
// the fake core's chats manager.

#include "models/chatcontactlistmodel.h"
#include "presenters/chatpresenter.h"
#include "services/applinkservice.h"
#include "support/desktop/chatpresentertestbed.h"
#include "support/desktop/recordingurlopener.h"
#include "support/peakresident.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Places a real link service behind the lookup used by the presenter, with an opener that records
// addresses and starts no browser. Tests can so watch the service's signals for chats and instant
// views, and opened_ for web links.
class ChatPresenterActionsTest : public ChatPresenterTestBed
{
protected:
    void SetUp() override
    {
        ChatPresenterTestBed::SetUp();
        // The opener keeps a pointer to opened_ and writes into it, so the list has to live as
        // long as the service.
        links_ = std::make_unique<AppLinkService>(std::make_unique<RecordingUrlOpener>(&opened_));
        AppLinkServiceLookup::set([this] { return links_.get(); });
    }
    void TearDown() override
    {
        // The lookup is emptied before the service is destroyed; in the other order it could still
        // hand out a pointer to a deleted object.
        AppLinkServiceLookup::set({});
        links_.reset();
        ChatPresenterTestBed::TearDown();
    }

    FakeChatsManager& core() { return *bed_.test.core->chats(); }
    // The calls of that name the chats manager got, once what was posted to
    // it has run.
    QList<FakeCallLog::Call> coreCalls(const QString& name)
    {
        // Without this an empty result could simply mean that the request had not run yet, and the
        // checks that nothing was sent would pass for the wrong reason.
        bed_.test.drain();
        return core().calls(name);
    }
    // Returns the first argument of each recorded signal and empties the spy, so each check sees
    // just the texts that came since the one before.
    QStringList errorsOf(QSignalSpy& spy)
    {
        QStringList texts;
        for (const QList<QVariant>& arguments : spy)
            texts.append(arguments.at(0).toString());
        spy.clear();
        return texts;
    }

    // Declared before links_ so that it is destroyed after it, as the opener inside points here.
    QList<QUrl> opened_;
    std::unique_ptr<AppLinkService> links_;
};

TEST_F(ChatPresenterActionsTest, TheOnlyAdminOfAChatWithOthersIsRefusedLeaving)
{
    // A null refusal means that the leave request is expected to reach the core.
    struct Case
    {
        const char* name;
        Chat::Type type;
        QList<QPair<qint64, Chat::ContactRole>> members;
        const char* refusal;
    };
    // Two conditions must meet for a refusal: the user is the only admin, and somebody else is in
    // the chat. "second admin" lacks the first and "only member" the second, so both are let go.
    const Case cases[] = {
        {"only admin of a group", Chat::GroupChat, {{kSelf, Chat::Admin}, {kPeer, Chat::User}},
         "You can't leave group because you're the only administrator. You should make other user administrator or "
         "delete group."},
        {"only admin of a channel", Chat::Channel, {{kSelf, Chat::Admin}, {kPeer, Chat::User}},
         "You can't leave channel because you're the only administrator. You should make other user administrator "
         "or delete channel."},
        {"second admin", Chat::GroupChat, {{kSelf, Chat::Admin}, {kPeer, Chat::Admin}}, nullptr},
        {"only member", Chat::GroupChat, {{kSelf, Chat::Admin}}, nullptr},
        {"not an admin", Chat::Channel, {{kSelf, Chat::User}, {kPeer, Chat::Admin}}, nullptr},
    };
    qint64 id = 200;
    for (const Case& c : cases) {
        ++id;
        chat(id, c.type, true, c.members);
        ChatPresenter presenter;
        presenter.setChatId(id);
        QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
        // The fake core keeps its calls across the rows, so the request of an earlier row would
        // otherwise be counted again.
        core().clearCalls();
        presenter.leaveChat();
        const QList<FakeCallLog::Call> calls = coreCalls("requestLeaveChat");
        if (c.refusal) {
            EXPECT_EQ(errorsOf(errors), QStringList{QLatin1String(c.refusal)}) << c.name;
            // The refusal is made before the core is asked: there is a text and no request.
            EXPECT_TRUE(calls.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(errors.count(), 0) << c.name;
            ASSERT_EQ(calls.size(), 1) << c.name;
            EXPECT_EQ(calls[0].arguments.value(0).toLongLong(), id) << c.name;
        }
    }
}

// Three presenters listen to the same repository at once. The results carry the chat, so each
// presenter must pick out its own, and the wording follows the type of its chat.
TEST_F(ChatPresenterActionsTest, ResultTextsByChatType)
{
    const QSharedPointer<Chat> group = chat(300, Chat::GroupChat, true, {{kSelf, Chat::Admin}});
    const QSharedPointer<Chat> channel = chat(301, Chat::Channel, true, {{kSelf, Chat::Admin}});
    const QSharedPointer<Chat> single = chat(302, Chat::SingleChat, true, {{kPeer, Chat::User}});
    ChatPresenter onGroup;
    ChatPresenter onChannel;
    ChatPresenter onSingle;
    onGroup.setChatId(300);
    onChannel.setChatId(301);
    onSingle.setChatId(302);
    QSignalSpy groupErrors(&onGroup, &ChatPresenter::chatActionError);
    QSignalSpy channelErrors(&onChannel, &ChatPresenter::chatActionError);
    QSignalSpy singleErrors(&onSingle, &ChatPresenter::chatActionError);
    QSignalSpy left(&onGroup, &ChatPresenter::chatLeft);
    QSignalSpy deleted(&onSingle, &ChatPresenter::chatDeleted);

    using Close = CoreApi::CloseChatResult;
    using Leave = CoreApi::LeaveChatResult;
    using Delete = CoreApi::DeleteChatResult;
    // The network error has a text of its own, InsufficientPrivileges falls to the general one,
    // and Ok shows no error. The group's two results therefore leave one text.
    emit chats_->closeGroupResult(channel, Close::NetworkError);
    emit chats_->closeGroupResult(group, Close::InsufficientPrivileges);
    emit chats_->closeGroupResult(group, Close::Ok);
    EXPECT_EQ(errorsOf(channelErrors), QStringList{"Close channel failed. Network error."});
    EXPECT_EQ(errorsOf(groupErrors), QStringList{"Close group failed. Try again later."});

    // The two chats' results are mixed on purpose: each list below holds its own chat's texts in
    // the order of emission, and the final Ok adds none but is counted as chatLeft.
    emit chats_->leaveGroupResult(group, Leave::LastAdminError);
    emit chats_->leaveGroupResult(channel, Leave::LastAdminError);
    emit chats_->leaveGroupResult(group, Leave::NetworkError);
    emit chats_->leaveGroupResult(channel, Leave::UnknownError);
    emit chats_->leaveGroupResult(group, Leave::Ok);
    EXPECT_EQ(errorsOf(groupErrors), (QStringList{"Select a new group administrator to leave the group",
                                                  "Close group failed. Network error."}));
    EXPECT_EQ(errorsOf(channelErrors), (QStringList{"Select a new channel administrator to leave the channel",
                                                    "Close channel failed. Try again later."}));
    EXPECT_EQ(left.count(), 1);

    emit chats_->deleteChatResult(single, Delete::UnknownError);
    // The same action on a group, to show that the text says "group" there and "chat" for the
    // single chat.
    emit chats_->deleteChatResult(group, Delete::InvalidId);
    emit chats_->deleteChatResult(single, Delete::Ok);
    EXPECT_EQ(errorsOf(singleErrors), QStringList{"Delete chat failed. Try again later."});
    EXPECT_EQ(errorsOf(groupErrors), QStringList{"Delete group failed. Try again later."});
    EXPECT_EQ(deleted.count(), 1);

    emit chats_->clearChatMessagesResult(group, false);
    emit chats_->clearChatMessagesResult(group, true);
    EXPECT_EQ(errorsOf(groupErrors), QStringList{"Clear history failed. Try again later."});
    // The spies were emptied by the earlier checks, so a sum of 0 means that clearing the group's
    // history said nothing to the other two.
    EXPECT_EQ(channelErrors.count() + singleErrors.count(), 0);
}

TEST_F(ChatPresenterActionsTest, AdminChangeFailuresShowTheirTexts)
{
    const QSharedPointer<Chat> group = chat(310, Chat::GroupChat, true, {{kSelf, Chat::Admin}, {kPeer, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(310);
    // Raising and lowering a member go out as the same core request and differ in the third
    // argument, true for admin and false for user.
    presenter.setMemberToAdmin(kPeer);
    presenter.setMemberToUser(kPeer);
    const QList<FakeCallLog::Call> calls = coreCalls("requestSetChatAdmin");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].arguments, (QVariantList{qlonglong(310), qlonglong(kPeer), true}));
    EXPECT_EQ(calls[1].arguments.value(2).toBool(), false);

    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    using Admin = CoreApi::SetAdminResult;
    // Four results give three texts: Ok is silent, and Pending, which has no text of its own, gets
    // the general one.
    for (const Admin result : {Admin::Ok, Admin::InsufficientPrivileges, Admin::NetworkError, Admin::Pending})
        emit chats_->setChatAdminResult(group, result);
    EXPECT_EQ(errorsOf(errors), (QStringList{"Not enough rights.", "Set Admin failed. Network error.",
                                             "Set Admin failed. Try again later."}));
}

TEST_F(ChatPresenterActionsTest, MemberChangesReachAnInitializedModelAsADiff)
{
    const QSharedPointer<Chat> group = chat(320, Chat::GroupChat, true,
                                            {{kSelf, Chat::Admin}, {kPeer, Chat::User}, {7, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(320);
    auto* model = qobject_cast<ChatContactListModel*>(presenter.chatMembers());
    ASSERT_NE(model, nullptr);
    // The read above has filled the model. That matters because a model not yet filled is left
    // alone by the same notification.
    ASSERT_TRUE(model->isInitialized());

    // One change of each kind: the peer becomes admin, member 7 is gone and member 8 is new.
    group->setMembers({ChatMember{kSelf, Chat::Admin, {}}, ChatMember{kPeer, Chat::Admin, {}},
                       ChatMember{8, Chat::PendingUser, QStringLiteral("core text")}});
    SignalLog log(presenter);
    emit chats_->chatMembersChanged(320);
    const QList<ChatMember> rows = model->chatMembers();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (ChatMember{kSelf, Chat::Admin, {}}));
    EXPECT_EQ(rows[1], (ChatMember{kPeer, Chat::Admin, {}}));
    // The new row holds the id and the role; the text that the core gave with the member does not
    // appear in the model.
    EXPECT_EQ(rows[2], (ChatMember{8, Chat::PendingUser, {}}));
    EXPECT_EQ(log.count("chatMembersChanged"), 1);
    EXPECT_EQ(log.count("membersCountChanged"), 1);
    EXPECT_EQ(presenter.membersCount(), 3);
}

// The chat keeps the entry of the user removed from it (or whose group was
// closed), and one the server lists as excluded: neither is counted a member.
// Those invited and yet to accept are.
TEST_F(ChatPresenterActionsTest, TheMembersCountLeavesOutThoseNoLongerInTheChat)
{
    // A member list and the number the presenter should give for it.
    struct Case
    {
        const char* name;
        QList<QPair<qint64, Chat::ContactRole>> members;
        int count;
    };
    // Excluded entries are subtracted and pending ones kept: in the first row all three count, in
    // the second the user's own excluded entry makes three into two.
    const Case cases[] = {
        {"all in it", {{kSelf, Chat::Admin}, {kPeer, Chat::User}, {7, Chat::PendingUser}}, 3},
        {"the user removed", {{kPeer, Chat::Admin}, {7, Chat::User}, {kSelf, Chat::Excluded}}, 2},
        {"another listed as excluded", {{kSelf, Chat::Admin}, {kPeer, Chat::Excluded}}, 1},
        {"none left", {{kSelf, Chat::Excluded}}, 0},
    };
    qint64 id = 330;
    for (const Case& c : cases) {
        chat(++id, Chat::GroupChat, true, c.members);
        ChatPresenter presenter;
        presenter.setChatId(id);
        EXPECT_EQ(presenter.membersCount(), c.count) << c.name;
    }

    // Removed while the details are open, the count drops and says so.
    const QSharedPointer<Chat> group = chat(340, Chat::GroupChat, true, {{kPeer, Chat::Admin}, {kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(340);
    ASSERT_EQ(presenter.membersCount(), 2);
    // The list still has two entries; only the user's role changed, so a count of the plain list
    // would stay at 2.
    group->setMembers({ChatMember{kPeer, Chat::Admin, {}}, ChatMember{kSelf, Chat::Excluded, {}}});
    SignalLog log(presenter);
    emit chats_->chatMembersChanged(340);
    EXPECT_EQ(log.count("membersCountChanged"), 1);
    EXPECT_EQ(presenter.membersCount(), 1);
    // Follows from the same change: the user's own entry is now the excluded one.
    EXPECT_TRUE(presenter.chatClosed());
}

TEST_F(ChatPresenterActionsTest, AModelNotFilledIsLeftAloneButTheSignalsCome)
{
    const QSharedPointer<Chat> group = chat(321, Chat::GroupChat, true, {{kSelf, Chat::Admin}});
    ChatPresenter presenter;
    // Read while unbound: empty and not filled.
    auto* model = qobject_cast<ChatContactListModel*>(presenter.chatMembers());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->isInitialized());
    presenter.setChatId(321);
    // Emptied after binding, so that the notification below finds a model that is not filled,
    // whatever binding did to it.
    model->clear();
    group->setMembers({ChatMember{kSelf, Chat::Admin, {}}, ChatMember{kPeer, Chat::User, {}}});
    SignalLog log(presenter);
    emit chats_->chatMembersChanged(321);
    // The model stays at 0 rows while membersCount() gives 2 further down, so the count is taken
    // from the chat and not from the model.
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(log.count("chatMembersChanged"), 1);
    EXPECT_EQ(log.count("membersCountChanged"), 1);
    EXPECT_EQ(presenter.membersCount(), 2);
    // Another chat's change is not ours.
    log.clear();
    emit chats_->chatMembersChanged(999);
    EXPECT_TRUE(log.names().isEmpty());
}

TEST_F(ChatPresenterActionsTest, GroupAvatarsComeOnlyFromReadableLocalImages)
{
    chat(330, Chat::GroupChat, true, {{kSelf, Chat::Admin}});
    ChatPresenter presenter;
    presenter.setChatId(330);
    QSignalSpy alerts(&presenter, &ChatPresenter::chatUpdateError);
    QTemporaryDir dir;
    // Text under a picture's name: the check has to look at the content and cannot rely on the
    // ending.
    const QString notAnImage = dir.filePath("notes.png");
    {
        // The inner block closes the file, so its content is written out before the presenter
        // reads it.
        QFile file(notAnImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // Three refusals for different reasons: not a local file, not an image, and no such file. Each
    // one raises an alert and sends no request.
    presenter.updateGroupAvatar(QUrl("https://h/a.png"));
    presenter.updateGroupAvatar(QUrl::fromLocalFile(notAnImage));
    presenter.updateGroupAvatar(QUrl::fromLocalFile(dir.filePath("missing.png")));
    EXPECT_TRUE(coreCalls("requestUpdateChatAvatarV2").isEmpty());
    EXPECT_EQ(alerts.count(), 3);

    // An empty address is not a mistake but a request of its own: it goes to the core with both
    // pictures empty and raises no alert.
    presenter.updateGroupAvatar(QUrl());
    QList<FakeCallLog::Call> calls = coreCalls("requestUpdateChatAvatarV2");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].arguments.value(1).toByteArray().isEmpty());
    EXPECT_TRUE(calls[0].arguments.value(2).toByteArray().isEmpty());

    // Deliberately not square and larger than either result, so both sizes checked below must have
    // been produced by the presenter.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString png = dir.filePath("team.png");
    ASSERT_TRUE(image.save(png, "PNG"));
    // The request with the empty pictures is still in the log and would make the count 2.
    core().clearCalls();
    presenter.updateGroupAvatar(QUrl::fromLocalFile(png));
    calls = coreCalls("requestUpdateChatAvatarV2");
    ASSERT_EQ(calls.size(), 1);
    const QImage first = QImage::fromData(calls[0].arguments.value(1).toByteArray(), "PNG");
    const QImage second = QImage::fromData(calls[0].arguments.value(2).toByteArray(), "PNG");
    EXPECT_EQ(first.size(), QSize(512, 512));
    EXPECT_EQ(second.size(), QSize(120, 120));
    EXPECT_EQ(alerts.count(), 3);

    // Files picked by mistake under "All files", refused without being read
    // whole or probed: a video larger than an avatar file may be, one within
    // that size that begins like no picture, and bytes that begin like a JPEG
    // under a GIF's name (Qt's GIF reader, merely asked whether it can read
    // them, fills a screen of half a gigabyte).
    const auto sparseFile = [&dir](const char* name, const QByteArray& head, qint64 size) {
        // Only the head is written and resize() sets the length, so on file systems that keep
        // sparse files the 600 MiB file takes hardly any room.
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // The chain stops at the first step that fails and an empty path is returned, which the
        // loop below turns into a test failure.
        const bool made = file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
        return made ? file.fileName() : QString();
    };
    const QStringList mistakes = {
        sparseFile("holiday.mp4", QByteArray::fromHex("0000001866747970") + "mp42", 600LL * 1024 * 1024),
        sparseFile("talk.mkv", QByteArray::fromHex("1a45dfa3"), 40LL * 1024 * 1024),
        sparseFile("found.gif",
                   QByteArray::fromHex(
                       "ffd810662c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c00003"
                       "2ffc00011080047495b030122000211010311f4f5f6f7f8f9faffda000c03010002110311003f00ffffffff"),
                   94)};
    core().clearCalls();
    // The peak is set back first, because a higher one reached earlier in the process would hide
    // what these files cost.
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    for (const QString& path : mistakes) {
        ASSERT_FALSE(path.isEmpty());
        presenter.updateGroupAvatar(QUrl::fromLocalFile(path));
    }
    const qint64 grown = PeakResident::kib() - before;
    EXPECT_TRUE(coreCalls("requestUpdateChatAvatarV2").isEmpty());
    // The three refusals above and three more here make six.
    EXPECT_EQ(alerts.count(), 3 + mistakes.size());
    // Placed after the other checks, so the refusals are tested even where the memory figure is
    // not available.
    if (!measured || before < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    // The figures are in KiB, so the limit is 16 MiB. Reading the 40 MiB file whole would already
    // exceed it, as would the large picture buffer.
    EXPECT_LT(grown, 16 * 1024);
}

TEST_F(ChatPresenterActionsTest, GroupNamesAreValidatedBeforeTheRequest)
{
    chat(331, Chat::GroupChat, true, {{kSelf, Chat::Admin}});
    ChatPresenter presenter;
    presenter.setChatId(331);
    QSignalSpy alerts(&presenter, &ChatPresenter::chatUpdateError);
    // Two characters are refused and three accepted below; 51 are refused as too long.
    presenter.updateGroupName("ab");
    presenter.updateGroupName(QString(51, QLatin1Char('n')));
    // The name is checked before the combined request too, so a bad name also holds back the
    // avatar.
    presenter.updateGroupNameAndAvatar("ab", QUrl());
    EXPECT_TRUE(coreCalls("requestUpdateChatName").isEmpty());
    EXPECT_TRUE(coreCalls("requestUpdateChatNameAndAvatarV2").isEmpty());
    EXPECT_EQ(alerts.count(), 3);
    presenter.updateGroupName("abc");
    const QList<FakeCallLog::Call> calls = coreCalls("requestUpdateChatName");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments.value(1).toString(), "abc");
}

// Each answer is delivered to a request of its own. The instant view goes to the link service and
// the https link to the opener, while the two links with other schemes lead nowhere.
TEST_F(ChatPresenterActionsTest, TextPreviewLinksOpenAsInstantViewsOrSafeWebLinksOnly)
{
    chat(340, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(340);
    QSignalSpy views(links_.get(), &AppLinkService::openInstantView);
    const struct
    {
        int kind;
        const char* url;
    } answers[] = {{1, "https://iv.example/view?page=1"}, {2, "https://a"}, {2, "file:///x"}, {2, "smb://h/s"}};
    for (const auto& answer : answers) {
        presenter.openTextPreview(77);
        ASSERT_FALSE(chatService_.resolutions.empty());
        // The list grows with each round, so the last entry is the request just made; it carries
        // the bound chat's id and the message's.
        EXPECT_EQ(chatService_.resolutions.back().first, (QPair<qint64, qint64>{340, 77}));
        ResolvedUrlInfo info;
        info.kind = answer.kind;
        info.url = QLatin1String(answer.url);
        info.originalUrl = QStringLiteral("https://page.example/article");
        chatService_.resolutions.back().second(77, info);
        settle();
    }
    ASSERT_EQ(views.count(), 1);
    const QUrl view(views.at(0).at(0).toString());
    // The message id is added to the view's address and the query already there is kept: page=1 is
    // still readable beside it.
    EXPECT_EQ(QUrlQuery(view).queryItemValue(links_->messageIdQueryName()), "77");
    EXPECT_EQ(QUrlQuery(view).queryItemValue("page"), "1");
    EXPECT_EQ(views.at(0).at(1).toString(), "https://page.example/article");
    EXPECT_EQ(opened_, QList<QUrl>{QUrl("https://a")});
}

TEST_F(ChatPresenterActionsTest, MentionSuggestionsFillTheModelOnlyOnSuccess)
{
    chat(350, Chat::GroupChat, true, {{kSelf, Chat::User}, {kPeer, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(350);
    QSignalSpy ready(&presenter, &ChatPresenter::mentionSuggestionsReady);
    presenter.requestMentionSuggestions("pe");
    ASSERT_EQ(chatService_.suggestions.size(), 1u);
    EXPECT_EQ(chatService_.suggestions[0].first, (QPair<qint64, QString>{350, "pe"}));
    CoreApi::Int64ListResult failed;
    // A status other than zero marks a failure. The list is filled all the same, to show that its
    // content is not used then.
    failed.status = 3;
    failed.list = {kPeer};
    chatService_.suggestions[0].second(failed);
    settle();
    EXPECT_EQ(ready.count(), 0);
    // The model does not exist until a first answer succeeds, so readers must be ready for null.
    EXPECT_EQ(presenter.suggestedMentionsModel(), nullptr);

    CoreApi::Int64ListResult found;
    found.list = {kPeer};
    // The same callback is used a second time, now with the default status, so the two outcomes
    // differ in the answer alone.
    chatService_.suggestions[0].second(found);
    settle();
    EXPECT_EQ(ready.count(), 1);
    ASSERT_NE(presenter.suggestedMentionsModel(), nullptr);
    EXPECT_EQ(presenter.suggestedMentionsModel()->rowCount(), 1);
}

TEST_F(ChatPresenterActionsTest, ClosedChatsInstantViewsJoinsAndComments)
{
    const QSharedPointer<Chat> bound = chat(360, Chat::GroupChat, false, {{kSelf, Chat::User}});
    const QSharedPointer<Chat> other = chat(361, Chat::GroupChat, true, {{kSelf, Chat::User}});
    ChatPresenter presenter;
    presenter.setChatId(360);

    // Watches the repository's own signal, because the presenter reports a finished deletion
    // through the repository and not through a signal of its own.
    QSignalSpy deletions(chats_, &ChatRepository::deleteChatResult);
    QSignalSpy notified(&presenter, &ChatPresenter::chatClosedAndDeletedNotify);
    // For a chat that is not open the deletion is reported at once. For the bound one the
    // presenter first tells its listeners, and the report waits for removeDeletedChat(): the count
    // stays at 1 until that call makes it 2.
    emit chats_->chatClosedAndDeletedNotify(other);
    ASSERT_EQ(deletions.count(), 1);
    EXPECT_EQ(deletions.at(0).at(0).value<QSharedPointer<Chat>>(), other);
    EXPECT_EQ(deletions.at(0).at(1).value<CoreApi::DeleteChatResult>(), CoreApi::DeleteChatResult::Ok);
    EXPECT_EQ(notified.count(), 0);
    emit chats_->chatClosedAndDeletedNotify(bound);
    ASSERT_EQ(notified.count(), 1);
    EXPECT_EQ(notified.at(0).at(0).toLongLong(), 360);
    EXPECT_EQ(deletions.count(), 1);
    presenter.removeDeletedChat(360);
    EXPECT_EQ(deletions.count(), 2);

    QSignalSpy ivChanges(&presenter, &ChatPresenter::ivInfoChanged);
    ResolvedUrlInfo iv;
    iv.kind = ResolvedUrlInfo::ViewOfPage;
    iv.url = "https://iv/1";
    iv.originalUrl = "https://page/1";
    emit chats_->chatIVInfoLoaded(361, iv);
    EXPECT_EQ(ivChanges.count(), 0);
    EXPECT_EQ(presenter.ivOriginalUrl(), QString());
    emit chats_->chatIVInfoLoaded(360, iv);
    EXPECT_EQ(ivChanges.count(), 1);
    EXPECT_EQ(presenter.ivInternalUrl(), "https://iv/1");
    EXPECT_EQ(presenter.ivOriginalUrl(), "https://page/1");

    // The first call goes out since the user has not joined. After the flag is set the second is
    // ignored, so one join is recorded for two calls.
    presenter.join();
    bound->setJoined(true);
    presenter.join();
    EXPECT_EQ(chatService_.joins, QList<qint64>{360});
    presenter.setChatMuted(true);
    EXPECT_EQ(chatService_.mutes, (QList<QPair<qint64, bool>>{{360, true}}));

    QSignalSpy opens(links_.get(), &AppLinkService::openChat);
    presenter.openCommentsChat(55);
    presenter.openCommentsChatByUrl("https://c/1");
    ASSERT_EQ(chatService_.joinsByMessage.size(), 1u);
    EXPECT_EQ(chatService_.joinsByMessage[0].first, (QPair<qint64, qint64>{360, 55}));
    ASSERT_EQ(chatService_.joinsByUrl.size(), 1u);
    EXPECT_EQ(chatService_.joinsByUrl[0].first, (QPair<QString, QString>{"https://c/1", QString()}));
    // A chat id of 0 means that no comments chat was found and opens nothing; 400 opens that chat.
    // One openChat signal is expected for the two answers.
    chatService_.joinsByMessage[0].second(0);
    chatService_.joinsByUrl[0].second(400);
    settle();
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(qint64(opens.at(0).at(0).value<Int64>()), 400);

    // The actions share one signature, so they are called through member pointers. Each core
    // request below is expected exactly once.
    for (const auto request : {&ChatPresenter::closeChat, &ChatPresenter::deleteGroupChat, &ChatPresenter::deleteChat,
                          &ChatPresenter::clearHistory})
        (presenter.*request)();
    EXPECT_EQ(coreCalls("requestCloseChat").size(), 1);
    EXPECT_EQ(coreCalls("requestDeleteAndCloseChat").size(), 1);
    EXPECT_EQ(coreCalls("requestDeleteChat").size(), 1);
}

}  // namespace

namespace {

// Answers that arrive after the presenter is gone are dropped.
TEST_F(ChatPresenterActionsTest, AnswersForADestroyedPresenterAreDropped)
{
    const QSharedPointer<Chat> entity = chat(370, Chat::GroupChat, true, {{kSelf, Chat::User}});
    // The fields are text, entities, reply id and edit id: a reply to message 901, which is not in
    // the repository yet.
    entity->setDraft(ChatDraft{QStringLiteral("re"), {}, 901, 0});
    auto presenter = std::make_unique<ChatPresenter>();
    presenter->setChatId(370);
    // Called for its side effect: a draft that replies to an unknown message makes the presenter
    // request it, which gives the first pending answer.
    presenter->draft();
    presenter->forwardMessages(371, {QVariant::fromValue(Int64(5))});
    presenter->openTextPreview(5);
    presenter->requestMentionSuggestions("x");
    ASSERT_EQ(messages_->messageRequests.size(), 1);
    ASSERT_EQ(chatService_.forwards.size(), 1u);
    // The services still hold the callbacks at this point; running them must not touch the deleted
    // presenter.
    presenter.reset();

    messages_->messageRequests[0].second(901, addTextMessage(901, "q", kPeer));
    chatService_.forwards[0].delegate(CoreApi::MessageForwardResult::ContentNotLoaded);
    ResolvedUrlInfo info;
    // A live presenter would open this kind of answer in the browser, so an empty opened_ at the
    // end shows that it was dropped.
    info.kind = 2;
    info.url = "https://a";
    chatService_.resolutions[0].second(5, info);
    chatService_.suggestions[0].second(CoreApi::Int64ListResult());
    // Also runs whatever the callbacks may have queued, so late work on the deleted presenter
    // would show up inside this test.
    settle();
    EXPECT_TRUE(opened_.isEmpty());
}

}  // namespace
