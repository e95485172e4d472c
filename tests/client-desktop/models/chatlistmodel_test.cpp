// The chat list model over the real chat repository (fake core): the
// placeholder row, the order, the full list once, moves, inserts and removals
// with what the views are told, the roles, the row refreshes and the requests
// that go to the chat service.

#include "models/chatlistmodel.h"

#include "providers/chatlistmetainfoprovider.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/lastmessageprovider.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A fixed base time keeps the expected orders independent of the clock on the machine that runs
// the tests.
const QDateTime kChatListT0 = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// The offset is in minutes, so at(5) lies 300 seconds after the base and a larger number means a
// newer chat.
QDateTime at(int minutes) { return kChatListT0.addSecs(60 * minutes); }
// A default QDateTime is invalid. The tests use it for a date the core does not know, and
// deliver() turns it into an error code.
QDateTime none() { return {}; }

// The model with its internal list operations reachable.
class TestChatListModel : public ChatListModel
{
public:
    using ChatListModel::ChatListModel;
    using ChatListModel::insertChat;
    using ChatListModel::moveChat;
    using ChatListModel::onDeleteChatResult;
    using ChatListModel::onFullChatListLoaded;
    using ChatListModel::onLastMessageChanged;
    using ChatListModel::onNewChatResult;
    using ChatListModel::removeChat;
};

// Keeps the calls in the order they came and answers none of them. A test that needs the service's
// answer emits the callback signal itself.
class RecordingChatService : public FakeChatService
{
public:
    void setChatMuted(qint64 chatId, bool muted) override { muted_.append({chatId, muted}); }
    void clearChatUnreadMessageCount(qint64 chatId) override { markedRead.append(chatId); }
    void requestDeleteChat(qint64 chatId) override { deleted.append(chatId); }

    QList<QPair<qint64, bool>> muted_;
    QList<qint64> markedRead;
    QList<qint64> deleted;
};

// A chat without an entry in infos gets an empty map, since QHash::value() returns a default value
// for an unknown key. Filling infos emits nothing; a test that wants the row refreshed emits
// lastMessageInfoChanged itself.
class FixedLastMessageProvider : public LastMessageProvider
{
public:
    QVariantMap getLastMessageInfo(qint64 chatId) const override { return infos.value(chatId); }
    QHash<qint64, QVariantMap> infos;
};

// SetUp registers the repository and the last message provider in a registry shared by the whole
// process, so TearDown has to take both out again or the next test would start with them. The
// model is not made in SetUp but by the first call of model(), when the services are already in
// place.
class ChatListModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The raw pointer is kept so that tests can emit the repository's signals; the fixture
        // itself never deletes it.
        repository_ = new ChatRepository(test_.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(repository_));
        lastMessages_ = new FixedLastMessageProvider;
        ASSERT_TRUE(ServiceRegistry::instance().add<LastMessageProvider>(lastMessages_));
        // The lambda captures the fixture, so the lookup must be emptied before the fixture is
        // destroyed, which TearDown does.
        ChatServiceLookup::set([this] { return &chatService_; });
    }
    void TearDown() override
    {
        // The model goes first, while the repository and the provider whose signals it follows are
        // still registered.
        model_.reset();
        ChatServiceLookup::set({});
        ServiceRegistry::instance().remove<LastMessageProvider>();
        // One test takes the repository out itself, so this call also has to cope with an entry
        // that is already gone.
        ServiceRegistry::instance().remove<ChatRepository>();
    }

    // Makes a new model after each model_.reset(), which gives a table test a fresh, uninitialized
    // list for every case. References, spies and testers taken from the model before the reset
    // must not be used after it.
    TestChatListModel& model()
    {
        if (!model_)
            model_ = std::make_unique<TestChatListModel>();
        return *model_;
    }

    // The repository's answer to the first fetch.
    void deliver(const QList<ChatMetaInformation>& records)
    {
        // The model takes its first list from its own provider, so the records are turned back
        // into the form in which the core delivers them: every date is a value with a result code.
        QList<ChatMetaInfoDTO> dtos;
        for (const ChatMetaInformation& r : records) {
            ChatMetaInfoDTO dto;
            dto.chatId = r.chatId;
            dto.creationDate.value = r.creationDate;
            // The missing date is marked by its code as well as by the invalid value; a known date
            // keeps the code the DTO was made with.
            if (!r.creationDate.isValid())
                dto.creationDate.code = CoreApi::APIResult::InvalidId;
            dto.lastMessageDate.value = r.lastMessageDateTime;
            if (!r.lastMessageDateTime.isValid())
                dto.lastMessageDate.code = CoreApi::APIResult::InvalidId;
            dtos.append(dto);
        }
        // The provider is looked up by object name among the model's children, so renaming the
        // object makes this return null. The assertion then leaves deliver() but not the calling
        // test, which goes on with an unloaded model.
        auto* provider = model().findChild<ChatListMetaInfoProvider*>(QStringLiteral("ChatListMetaInfoProvider"));
        ASSERT_NE(provider, nullptr);
        // Without this step the provider drops the records, as
        // AProviderThatIsNotLoadingDropsTheList shows.
        provider->setLoading();
        provider->onMetaInfoLoaded(dtos);
    }

    // A loaded chat in the repository's cache, so rows read it as it is.
    QSharedPointer<Chat> chat(qint64 id, const QString& name = QString())
    {
        QSharedPointer<Chat> c = repository_->getChatById(id);
        // The default argument is a null string and leaves the name alone; an empty string that is
        // not null would be set as the name.
        if (!name.isNull())
            c->setName(name);
        c->setLoaded();
        // The strong reference keeps the object alive until the fixture is destroyed, so a row
        // read later finds the values set here.
        held_.append(c);
        return c;
    }

    // Reads the chat ids from top to bottom through the model's public data(), as a view would.
    // Row 0 is the placeholder and is left out, so a list without chats gives an empty result.
    QList<qint64> order()
    {
        QList<qint64> ids;
        for (int row = 1; row < model().rowCount(); ++row)
            ids << model().data(model().index(row), ChatListModel::ChatIdRole).value<Int64>().value;
        return ids;
    }

    // Members are destroyed in reverse order, so the core declared here outlives the model and the
    // held chats below it.
    RepositoryTestCore test_;
    ChatRepository* repository_ = nullptr;
    FixedLastMessageProvider* lastMessages_ = nullptr;
    RecordingChatService chatService_;
    std::unique_ptr<TestChatListModel> model_;
    QList<QSharedPointer<Chat>> held_;
};

TEST_F(ChatListModelTest, AnEmptyListLeavesThePlaceholderAndIsTakenOnce)
{
    for (qint64 id : {1, 2})
        chat(id);
    // In Fatal mode the tester aborts at the first inconsistency between the rows and the signals
    // about them, so it checks every later change in this test without further expectations.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(model().canFetchMore(QModelIndex()));
    LogCapture warnings("com.zorvek.models.ChatListModel", QtWarningMsg);

    // An insertion before the list has arrived is dropped with a warning, and chat 1 is not
    // remembered: it is still absent from the order checked at the end.
    model().onNewChatResult(repository_->getChatById(1), CoreApi::NewChatResult(0));
    EXPECT_EQ(model().rowCount(), 1);
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QLatin1String("is ignored in uninitialized state")));

    // An empty list counts as loaded. The row count stays at 1, so canFetchMore() is what shows
    // the difference, and it must be false or a view would keep asking.
    deliver({});
    EXPECT_EQ(model().rowCount(), 1);
    EXPECT_FALSE(model().canFetchMore(QModelIndex()));
    const QModelIndex placeholder = model().index(0);
    // The roles are written as numbers so that renumbering them fails here. The placeholder
    // answers each role checked from 456 to 465 with a neutral value, while 466, past the last
    // role, gives an invalid variant.
    EXPECT_EQ(model().data(placeholder, 456).value<Int64>().value, 0);
    EXPECT_EQ(model().data(placeholder, 457).toInt(), -1);
    EXPECT_EQ(model().data(placeholder, 458).toString(), QString());
    EXPECT_EQ(model().data(placeholder, 465).toMap(), QVariantMap());
    EXPECT_FALSE(model().data(placeholder, 466).isValid());
    EXPECT_EQ(model().getFirstChat().value, 0);

    // Now initialized, the insertion is taken; a second full list is not.
    model().onNewChatResult(repository_->getChatById(2), CoreApi::NewChatResult(0));
    // The warning about chat 1 is cleared first, so the single line counted below belongs to the
    // second full list.
    warnings.clear();
    model().onFullChatListLoaded({{1, at(0), at(5)}});
    EXPECT_EQ(order(), (QList<qint64>{2}));
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QLatin1String("signal is ignored in initialized state")));
}

// The provider passes on one list for each setLoading(): a list that comes before it, or a second
// one after it, has no effect on the model.
TEST_F(ChatListModelTest, AProviderThatIsNotLoadingDropsTheList)
{
    auto* provider = model().findChild<ChatListMetaInfoProvider*>(QStringLiteral("ChatListMetaInfoProvider"));
    ASSERT_NE(provider, nullptr);
    QSignalSpy loaded(provider, &ChatListMetaInfoProvider::loaded);
    ChatMetaInfoDTO dto;
    dto.chatId = 7;
    provider->onMetaInfoLoaded({dto});
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(model().rowCount(), 1);

    provider->setLoading();
    provider->onMetaInfoLoaded({dto});
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(provider->isLoaded());
    // Two records are sent this time, so a list that got through would show in the row count as
    // well as in the signal count. It stays at 2, the placeholder and chat 7.
    provider->onMetaInfoLoaded({dto, dto});
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(model().rowCount(), 2);
}

// The records are in the order of delivery, the expected ids from top to bottom without the
// placeholder.
struct ChatOrderCase
{
    const char* name;
    QList<ChatMetaInformation> records;
    QList<qint64> expected;
};

// A chat is sorted by its last message date or, without one, by its creation date, newest on top.
// In the second case chats 1, 2 and 3 sort by minutes 3, 2 and 4, which gives 3, 1, 2. In the
// first case all three sort by minute 9 and the id decides: 8 stands above 5 although 5 was
// created later, so the creation date does not break a tie.
TEST_F(ChatListModelTest, FullListOrder)
{
    const std::vector<ChatOrderCase> cases = {
        {"equal last-message times: the larger id above", {{3, at(0), at(9)}, {8, at(1), at(9)}, {5, at(2), at(9)}},
         {8, 5, 3}},
        {"no messages: by creation date", {{1, at(3), none()}, {2, at(1), at(2)}, {3, at(4), none()}}, {3, 1, 2}},
        {"neither date: at the bottom, larger id first",
         {{4, none(), none()}, {1, at(1), none()}, {9, none(), none()}, {2, none(), at(0)}},
         {1, 2, 9, 4}},
        {"a last message outranks an older creation", {{1, at(50), none()}, {2, at(10), at(60)}}, {2, 1}},
    };
    for (const ChatOrderCase& c : cases) {
        // An initialized model ignores a further full list, so each case needs a new one.
        model_.reset();
        deliver(c.records);
        EXPECT_EQ(order(), c.expected) << c.name;
    }
}

// One new last message for a list of four chats, with what the views must be told about it: a
// move, a refresh of the row in place, or nothing.
struct ChatMoveCase
{
    const char* name;
    qint64 chatId;
    QDateTime lastMessage;
    QList<qint64> expected;
    // -1: no move; else the destination row Qt is told.
    int movedTo;
    int changedRows;
};

// Qt counts the destination of a move before the row is taken out: it names the row in front of
// which the moved one lands. The top chat going to the bottom of rows 1 to 4 is therefore reported
// as 5, not 4, and going down by one from row 1 as 3, not 2.
TEST_F(ChatListModelTest, NewLastMessageMovesOrRefreshesOneRow)
{
    // Rows 1..4: 40 (at 40), 30 (at 30), 20 (at 20), 10 (at 10).
    const std::vector<ChatMoveCase> cases = {
        {"the bottom chat to the top", 10, at(50), {10, 40, 30, 20}, 1, 0},
        {"the top chat to the bottom", 40, at(5), {30, 20, 10, 40}, 5, 0},
        {"down by one", 40, at(25), {30, 40, 20, 10}, 3, 0},
        {"newer but keeps its place", 30, at(35), {40, 30, 20, 10}, -1, 1},
        {"older but keeps its place", 30, at(25), {40, 30, 20, 10}, -1, 1},
        {"the same time", 20, at(20), {40, 30, 20, 10}, -1, 0},
    };
    for (const ChatMoveCase& c : cases) {
        model_.reset();
        deliver({{10, at(0), at(10)}, {20, at(0), at(20)}, {30, at(0), at(30)}, {40, at(0), at(40)}});
        // The tester and the spies live for one pass of the loop, so they are gone before the next
        // pass resets the model they watch.
        QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy moved(&model(), &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
        // The result is true for a listed chat even when its time is the same and no signal
        // follows.
        EXPECT_TRUE(model().moveChat(c.chatId, {c.chatId, QDateTime(), c.lastMessage})) << c.name;
        EXPECT_EQ(order(), c.expected) << c.name;
        if (c.movedTo < 0) {
            EXPECT_EQ(moved.count(), 0) << c.name;
        } else {
            ASSERT_EQ(moved.count(), 1) << c.name;
            // Argument 4 of rowsMoved is the destination row, after the source parent, first row,
            // last row and destination parent.
            EXPECT_EQ(moved.first().at(4).toInt(), c.movedTo) << c.name;
        }
        ASSERT_EQ(changed.count(), c.changedRows) << c.name;
        if (c.changedRows) {
            // Both cases that refresh in place use chat 30, which stands in row 2. An empty role
            // list tells the views that any role may have changed.
            EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2) << c.name;
            EXPECT_TRUE(changed.first().at(2).value<QVector<int>>().isEmpty()) << c.name;
        }
        // The navigation follows the new order.
        EXPECT_EQ(model().getFirstChat().value, c.expected.first()) << c.name;
        // The second chat of the new order has a neighbour on both sides, so one id checks both
        // directions.
        EXPECT_EQ(model().getNextChat(c.expected.at(1)).value, c.expected.at(2)) << c.name;
        EXPECT_EQ(model().getPreviousChat(c.expected.at(1)).value, c.expected.at(0)) << c.name;
    }
}

// Chats 1, 2 and 3 start with the sort minutes 30, 40 and 20. Taking the last message away from
// chat 2 leaves its creation at minute 10, so it falls from the top to the bottom.
TEST_F(ChatListModelTest, NoLastMessageSortsByCreationAndUnlistedChatsAreIgnored)
{
    deliver({{1, at(30), none()}, {2, at(10), at(40)}, {3, at(20), none()}});
    ASSERT_EQ(order(), (QList<qint64>{2, 1, 3}));
    LogCapture everything;
    model().onLastMessageChanged(2, {});
    EXPECT_EQ(order(), (QList<qint64>{1, 3, 2}));
    // A chat that is not listed must change no row and must not be mentioned in the log either,
    // which the loop over the captured lines checks.
    model().onLastMessageChanged(99, {});
    EXPECT_EQ(order(), (QList<qint64>{1, 3, 2}));
    for (const QString& line : everything.lines())
        EXPECT_FALSE(line.contains(QLatin1String("99"))) << line.toStdString();
}

// Zero stands for no chat. The navigation does not wrap round at either end, and an id that is not
// listed gives the same answer as an end.
TEST_F(ChatListModelTest, NavigationAtTheEndsAndForUnlistedChats)
{
    deliver({{1, at(3), none()}, {2, at(2), none()}, {3, at(1), none()}});
    EXPECT_EQ(model().getNextChat(3).value, 0);
    EXPECT_EQ(model().getPreviousChat(1).value, 0);
    EXPECT_EQ(model().getNextChat(42).value, 0);
    EXPECT_EQ(model().getPreviousChat(42).value, 0);
}

TEST_F(ChatListModelTest, ARepeatedReportLeavesOneRowOrNone)
{
    QSharedPointer<Chat> listed = chat(5);
    // The cached chat gets the same creation date as the delivered record, so the repeated reports
    // bring no new date.
    listed->setCreationDate(at(1));
    deliver({{5, at(1), at(9)}, {6, at(2), at(8)}});
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The same chat is reported by two ways, by the repository as new and by the service as
    // opened; neither may add a second row.
    emit repository_->newChatResult(listed, CoreApi::NewChatResult(0));
    emit chatService_.callbackOpenSingleChatResult(5);
    EXPECT_EQ(order(), (QList<qint64>{5, 6}));

    LogCapture warnings("com.zorvek.models.ChatListModel", QtWarningMsg);
    emit repository_->deleteChatResult(listed, CoreApi::DeleteChatResult(0));
    // The second deletion finds no row for chat 5. It is logged as a warning and leaves chat 6
    // where it is.
    emit repository_->deleteChatResult(listed, CoreApi::DeleteChatResult(0));
    EXPECT_EQ(order(), (QList<qint64>{6}));
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains(QLatin1String("is ignored due to logic error")));

    // A failed result changes nothing; an opened one-to-one chat takes its
    // place by its creation date.
    emit repository_->deleteChatResult(repository_->getChatById(6), CoreApi::DeleteChatResult(1));
    // Chat 7 has no last message, so its creation at minute 20 places it above chat 6, whose last
    // message is at minute 8.
    chat(7)->setCreationDate(at(20));
    emit chatService_.callbackOpenSingleChatResult(7);
    EXPECT_EQ(order(), (QList<qint64>{7, 6}));
}

// A one-to-one chat the user opens is listed before its data is loaded; when
// its creation date comes it moves above the older chats, not below them all.
TEST_F(ChatListModelTest, AnOpenedChatTakesItsPlaceOnceItsDataIsLoaded)
{
    // The sort minutes are 9 for chat 5, by its message, and 2 for chat 6, by its creation.
    deliver({{5, at(1), at(9)}, {6, at(2), none()}});
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The chat is taken straight from the repository because chat() would mark it as loaded.
    const QSharedPointer<Chat> opened = repository_->getChatById(7);
    ASSERT_TRUE(opened->isNotLoaded());
    emit chatService_.callbackOpenSingleChatResult(7);
    // Without dates the new chat can only stand below the chats that have one.
    EXPECT_EQ(order(), (QList<qint64>{5, 6, 7}));

    opened->setCreationDate(at(20));
    opened->setLoaded();
    // The setters above change the chat object; this signal is what makes the model read the
    // creation date. Minute 20 then puts chat 7 above minutes 9 and 2.
    emit repository_->chatDataLoaded(7);
    EXPECT_EQ(order(), (QList<qint64>{7, 5, 6}));
    // Known dates are not read again: a later report leaves the order.
    opened->setCreationDate(at(0));
    // Minute 0 would put chat 7 at the bottom if the date were read a second time.
    emit repository_->chatDataLoaded(7);
    EXPECT_EQ(order(), (QList<qint64>{7, 5, 6}));
}

TEST_F(ChatListModelTest, ChatRowRolesReadTheCachedChat)
{
    QSharedPointer<Chat> c = chat(11, QStringLiteral("Team"));
    c->setType(Chat::GroupChat);
    c->setAvatarUrl(QUrl(QStringLiteral("image://chat/11")));
    c->setUnreadMentionCount(2);
    c->setUnreadMessageCount(7);
    c->setMuted(true);
    // 1500 code units on three lines: the preview is the first 1000, one line.
    const QString line = QString(499, QLatin1Char('a'));
    ChatDraft draft;
    // The lengths add up as 2 + 499 + 2 + 499 + 1 + 497 = 1500, with white space at the start and
    // between the lines to be reduced.
    draft.text = QStringLiteral("  ") + line + QStringLiteral("\n\n") + line + QStringLiteral("\n") + QString(497, 'b');
    ASSERT_EQ(draft.text.size(), 1500);
    c->setDraft(draft);
    lastMessages_->infos[11] = {{QStringLiteral("displayDescription"), QStringLiteral("see you")}};
    deliver({{11, at(0), none()}});

    const QModelIndex row = model().index(1);
    EXPECT_EQ(model().data(row, 456).value<Int64>().value, 11);
    EXPECT_EQ(model().data(row, 457).toInt(), 1);
    EXPECT_EQ(model().data(row, 458).toString(), QStringLiteral("Team"));
    EXPECT_EQ(model().data(row, 459).toUrl(), QUrl(QStringLiteral("image://chat/11")));
    EXPECT_EQ(model().data(row, 460).toInt(), 2);
    EXPECT_EQ(model().data(row, 461).toInt(), 7);
    EXPECT_TRUE(model().data(row, 462).toBool());
    // The cut comes before the white space is reduced. The first 1000 units hold 2 spaces, 499
    // letters, 2 line breaks and 497 letters of the second line; trimmed and joined by one space
    // they make 997 characters, and no b is reached.
    const QString preview = model().data(row, 463).toString();
    EXPECT_EQ(preview, line + QStringLiteral(" ") + line.left(497));
    EXPECT_FALSE(preview.contains(QLatin1Char('\n')));
    EXPECT_EQ(model().data(row, 464).toString(), QString());
    EXPECT_EQ(model().data(row, 465).toMap().value(QStringLiteral("displayDescription")).toString(),
              QStringLiteral("see you"));
    // 455 lies just below the first role, and row 2 just past the last row.
    EXPECT_FALSE(model().data(row, 455).isValid());
    EXPECT_FALSE(model().data(model().index(2), 456).isValid());

    const QHash<int, QByteArray> names = model().roleNames();
    const QHash<int, QByteArray> expected{{456, "chatId"},
                                          {457, "chatType"},
                                          {458, "chatName"},
                                          {459, "chatAvatarUrl"},
                                          {460, "chatUnreadMentionCount"},
                                          {461, "chatUnreadMessageCount"},
                                          {462, "chatMuted"},
                                          {463, "chatDraftPreview"},
                                          {464, "chatActivities"},
                                          {465, "chatLastMessage"}};
    // The whole hash is compared, so a role that is added, dropped or renamed fails here.
    EXPECT_EQ(names, expected);

    // The map from getChatData() has its own keys, such as "muted" and "unreadMentionsCount",
    // which differ from the role names above.
    const QVariantMap data = model().getChatData(11);
    EXPECT_EQ(data.value(QStringLiteral("chatId")).value<Int64>().value, 11);
    EXPECT_EQ(data.value(QStringLiteral("muted")).toBool(), true);
    EXPECT_EQ(data.value(QStringLiteral("type")).toInt(), 1);
    EXPECT_EQ(data.value(QStringLiteral("name")).toString(), QStringLiteral("Team"));
    EXPECT_EQ(data.value(QStringLiteral("unreadMessageCount")).toInt(), 7);
    EXPECT_EQ(data.value(QStringLiteral("unreadMentionsCount")).toInt(), 2);
}

// Each signal is emitted once before the list is loaded, when it may only cause a warning, and
// once after it, when it must refresh exactly the roles that depend on it.
TEST_F(ChatListModelTest, RepositorySignalsRefreshTheirRolesOfTheirRow)
{
    struct RefreshCase
    {
        const char* name;
        std::function<void(qlonglong)> emitFor;
        QVector<int> roles;
        // Whether the chat's name is said to be new.
        bool named;
    };
    ChatRepository* r = repository_;
    const std::vector<RefreshCase> cases = {
        {"data loaded", [r](qlonglong id) { emit r->chatDataLoaded(id); }, {457, 458, 459, 460, 461, 462, 463, 464}, true},
        {"name", [r](qlonglong id) { emit r->chatNameChanged(id); }, {458}, true},
        {"avatar", [r](qlonglong id) { emit r->chatAvatarUrlChanged(id); }, {459}, false},
        {"muted", [r](qlonglong id) { emit r->chatMutedChanged(id); }, {462}, false},
        {"unread", [r](qlonglong id) { emit r->chatUnreadMessageCountChanged(id); }, {460, 461}, false},
        {"draft", [r](qlonglong id) { emit r->chatDraftChanged(id); }, {463}, false},
        {"last message", [this](qlonglong id) { emit lastMessages_->lastMessageInfoChanged(id); }, {465}, false},
    };
    QSignalSpy named(&model(), &ChatListModel::chatNameChanged);
    chat(1);
    chat(2);
    LogCapture warnings("com.zorvek.models.ChatListModel", QtWarningMsg);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    for (const RefreshCase& c : cases)
        c.emitFor(2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(named.count(), 0);
    EXPECT_EQ(warnings.lines().size(), int(cases.size()));
    for (const QString& line : warnings.lines())
        EXPECT_TRUE(line.contains(QLatin1String("signal is ignored in uninitialized state"))) << line.toStdString();

    deliver({{1, at(2), none()}, {2, at(1), none()}});
    for (const RefreshCase& c : cases) {
        changed.clear();
        named.clear();
        c.emitFor(2);
        // Chat 77 is not listed, so the counts of one below also show that its signal touched no
        // row and announced no name.
        c.emitFor(77);
        ASSERT_EQ(changed.count(), 1) << c.name;
        ASSERT_EQ(named.count(), c.named ? 1 : 0) << c.name;
        if (c.named) {
            EXPECT_EQ(named.first().at(0).value<Int64>().value, 2) << c.name;
        }
        // Chat 2 is the older of the two and stands in row 2; equal first and last rows mean that
        // no neighbour is refreshed.
        EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2) << c.name;
        EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 2) << c.name;
        // The vectors are compared in order, so the roles must be listed as the model emits them.
        EXPECT_EQ(changed.first().at(2).value<QVector<int>>(), c.roles) << c.name;
    }
}

TEST_F(ChatListModelTest, RequestsGoToTheChatServiceAndDeletionsToTheRepository)
{
    // The deletion goes through the repository to the core, so the core has to run for this test.
    // Muting and marking as read reach the chat service directly.
    ASSERT_TRUE(test_.start());
    model().setChatMuted(4, true);
    model().markRead(5);
    model().deleteChat(6);
    EXPECT_EQ(chatService_.muted_, (QList<QPair<qint64, bool>>{{4, true}}));
    EXPECT_EQ(chatService_.markedRead, (QList<qint64>{5}));
    FakeChatsManager& chats = *test_.core->chats();
    // The deletion arrives at the core some time after the call, so the test waits for it before
    // it reads the arguments.
    ASSERT_TRUE(chats.waitForCalls(QStringLiteral("requestDeleteChat")));
    EXPECT_EQ(chats.calls(QStringLiteral("requestDeleteChat")).first().arguments.at(0).toLongLong(), 6);
    EXPECT_TRUE(chatService_.deleted.isEmpty());

    // With no service to ask, both requests are dropped, and the recorded lists keep the one entry
    // from before.
    ChatServiceLookup::set({});
    model().setChatMuted(4, false);
    model().markRead(5);
    EXPECT_EQ(chatService_.muted_.size(), 1);
    EXPECT_EQ(chatService_.markedRead.size(), 1);
}

TEST_F(ChatListModelTest, WithoutTheChatRepositoryRowsAreEmptyAndNothingLoads)
{
    // The row has to exist before the repository is taken away, so that the model holds a chat id
    // it can no longer look up.
    deliver({{1, at(2), none()}});
    ServiceRegistry::instance().remove<ChatRepository>();
    LogCapture critical;
    EXPECT_FALSE(model().data(model().index(1), 458).isValid());
    EXPECT_TRUE(model().getChatData(1).isEmpty());
    model().deleteChat(1);
    EXPECT_TRUE(chatService_.deleted.isEmpty());
    ASSERT_FALSE(critical.lines().isEmpty());
    EXPECT_TRUE(critical.lines().first().contains(QLatin1String("getChat")));
    EXPECT_TRUE(critical.lines().first().contains(QLatin1String("Chat repository is not available!")));
}

// Runs the real way of loading, from fetchMore() through the repository to the core, instead of
// handing the records over as deliver() does.
TEST_F(ChatListModelTest, FetchMoreLoadsTheWholeListThroughTheRepository)
{
    ASSERT_TRUE(test_.start());
    FakeChatsManager& chats = *test_.core->chats();
    chats.onGetChatsList = [] { return QList<qint64>{1, 2, 3}; };
    chats.onGetChatCreationDate = [](qlonglong id) {
        CoreApi::DateTimeResult result;
        result.value = at(int(id));
        return result;
    };
    // Chat 2 has no last message, so its creation date has to be used. Chats 1 and 3 get the
    // message ids 101 and 103, which the next handler dates to minutes 50 and 10.
    chats.onGetChatLastMessageId = [](qlonglong id) {
        CoreApi::Int64Result result;
        result.code = id == 2 ? CoreApi::APIResult::InvalidId : CoreApi::APIResult::Ok;
        result.value = id == 2 ? 0 : 100 + id;
        return result;
    };
    chats.onGetMessageDateTime = [](qlonglong messageId) {
        CoreApi::DateTimeResult result;
        result.value = at(messageId == 101 ? 50 : 10);
        return result;
    };
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(model().canFetchMore(QModelIndex()));
    model().fetchMore(QModelIndex());
    // No more can be fetched as soon as the request is out, before its answer, so a view that asks
    // again does not start a second one.
    EXPECT_FALSE(model().canFetchMore(QModelIndex()));
    ASSERT_TRUE(waitUntil([&] { return inserted.count() == 1; }));
    // The three chats come as one insertion of rows 1 to 3, below the placeholder.
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);
    EXPECT_EQ(inserted.first().at(2).toInt(), 3);
    // 1 at 50, 3 at 10, 2 by its creation at 2.
    EXPECT_EQ(order(), (QList<qint64>{1, 3, 2}));
    test_.stop();
}

} // namespace
