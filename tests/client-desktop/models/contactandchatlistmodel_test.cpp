// The contact-and-chat list over the real chat and contact repositories (fake
// core): one row per person with a one-to-one chat, the order by name, chats
// admitted by the user's role, renames as moves, deletions, and the proxy that
// keeps sendable, encrypted rows matching the search text.

#include "models/contactandchatlistmodel.h"
#include "models/contactandchatlistproxymodel.h"
#include "repositories/chatrepository.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/searchsteps.h"
#include "support/logcapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Recipients = ContactAndChatListModel;

class ContactAndChatListModelTest : public ::testing::Test
{
protected:
    static constexpr qint64 kMe = 99;

    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        chats_ = new ChatRepository(bed_.test.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(chats_));
        ASSERT_TRUE(bed_.knowSelf(kMe));
    }
    void TearDown() override
    {
        testers_.clear();
        model_.reset();
        heldChats_.clear();
        ServiceRegistry::instance().remove<ChatRepository>();
        bed_.tearDown();
    }

    QSharedPointer<Chat> chat(qint64 id, const QString& name, Chat::Type type, QList<ChatMember> members = {},
                              bool encrypted = true)
    {
        QSharedPointer<Chat> entity = chats_->getChatById(id);
        entity->setName(name);
        entity->setType(type);
        entity->setEncrypted(encrypted);
        entity->setMembers(members);
        if (!entity->isLoaded())
            entity->setLoaded();
        heldChats_.append(entity);
        return entity;
    }
    static ChatMember member(qint64 id, Chat::ContactRole role = Chat::User)
    {
        ChatMember m;
        m.contactId = id;
        m.role = role;
        return m;
    }

    // The lists arrive, the model combines them in the next turn.
    Recipients& loaded(const QList<qint64>& contactIds, const QList<qint64>& chatIds)
    {
        model_ = std::make_unique<Recipients>();
        testers_.push_back(std::make_unique<QAbstractItemModelTester>(
            model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        emit bed_.repository->contactListLoaded(contactIds);
        emit chats_->chatListLoaded(chatIds);
        QCoreApplication::processEvents();
        return *model_;
    }

    // Rows as "name:c<id>" for contacts and "name:#<id>" for chats.
    static QStringList rows(const QAbstractItemModel& model)
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            list << QStringLiteral("%1:%2%3")
                        .arg(model.data(index, Recipients::Name).toString(),
                             model.data(index, Recipients::IsChat).toBool() ? "#" : "c")
                        .arg(model.data(index, Recipients::ID).value<Int64>());
        }
        return list;
    }

    ContactModelTestBed bed_;
    ChatRepository* chats_ = nullptr;
    QList<QSharedPointer<Chat>> heldChats_;
    std::unique_ptr<Recipients> model_;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

TEST_F(ContactAndChatListModelTest, APersonWithAOneToOneChatIsListedOnceAsTheChat)
{
    bed_.contact(1, "Bob");
    bed_.contact(2, "alice");
    bed_.contact(3, "Alex");
    bed_.contact(4, "Alex");
    chat(10, "Bob", Chat::SingleChat, {member(1), member(kMe)});
    chat(11, "Alex", Chat::SingleChat, {member(3), member(kMe)});
    Recipients& model = loaded({1, 2, 3, 4}, {10, 11});
    EXPECT_FALSE(model.canFetchMore({}));
    // Capitals first; of two entries with one name the newer is above; only
    // the peer's contact entry gives way to the chat.
    EXPECT_EQ(rows(model), (QStringList{"Alex:#11", "Alex:c4", "Bob:#10", "alice:c2"}));
    EXPECT_EQ(model.data(model.index(2), Recipients::ChatType).value<Chat::Type>(), Chat::SingleChat);
    EXPECT_EQ(model.data(model.index(3), Recipients::ChatType).value<Chat::Type>(), Chat::SingleChat);
    EXPECT_EQ(model.roleNames().value(Recipients::CanSendMessage), "canSendMessage");

    // A reload of a listed chat files it no second time.
    emit chats_->chatDataLoaded(10);
    EXPECT_EQ(model.rowCount(), 4);
}

// The lists are combined in a turn after the one they come in, which is often
// the turn of the search's first key; what the repositories say in between
// is in the rows.
TEST_F(ContactAndChatListModelTest, TheListsAreCombinedInALaterTurnWithWhatChangedMeanwhile)
{
    const struct
    {
        const char* what;
        std::function<void()> meanwhile;
        QStringList rows;
    } cases[] = {
        {"nothing", [] {}, {"Bob:#10", "Carl:c2", "Team:#11"}},
        {"a contact added", [&] { emit bed_.repository->contactAdded(bed_.contact(3, "Dora")); },
         {"Bob:#10", "Carl:c2", "Dora:c3", "Team:#11"}},
        {"a contact renamed",
         [&] { emit bed_.repository->contactDataChanged(bed_.contact(2, "Anna")); },
         {"Anna:c2", "Bob:#10", "Team:#11"}},
        {"a contact removed", [&] { emit bed_.repository->contactRemoved(bed_.contact(2, "Carl")); },
         {"Bob:#10", "Team:#11"}},
        {"a chat deleted",
         [&] { emit chats_->deleteChatResult(chats_->getChatById(11), CoreApi::DeleteChatResult(0)); },
         {"Bob:#10", "Carl:c2"}},
        {"a chat made", [&] {
             emit chats_->newChatResult(chat(12, "Ada", Chat::GroupChat, {member(kMe)}), CoreApi::NewChatResult(0));
         },
         {"Ada:#12", "Bob:#10", "Carl:c2", "Team:#11"}},
    };
    for (const auto& c : cases) {
        bed_.contact(1, "Bob");
        bed_.contact(2, "Carl");
        chat(10, "Bob", Chat::SingleChat, {member(1), member(kMe)});
        chat(11, "Team", Chat::GroupChat, {member(kMe)});
        Recipients model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        emit bed_.repository->contactListLoaded({1, 2});
        emit chats_->chatListLoaded({10, 11});
        c.meanwhile();
        EXPECT_EQ(resets.count(), 0) << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(resets.count(), 1) << c.what;
        EXPECT_EQ(rows(model), c.rows) << c.what;
        heldChats_.clear();
        chats_->clearCache();
    }
}

TEST_F(ContactAndChatListModelTest, DeletingTheChatBringsBackTheContactUnlessBlocked)
{
    bed_.contact(1, "Bob");
    const QSharedPointer<Contact> carl = bed_.contact(2, "Carl");
    carl->setBlocked(true);
    const QSharedPointer<Chat> bob = chat(10, "Bob", Chat::SingleChat, {member(1)});
    const QSharedPointer<Chat> withCarl = chat(11, "Carl", Chat::SingleChat, {member(2)});
    Recipients& model = loaded({1, 2}, {10, 11});
    EXPECT_EQ(rows(model), (QStringList{"Bob:#10", "Carl:#11"}));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    emit chats_->deleteChatResult(bob, CoreApi::DeleteChatResult(0));
    EXPECT_EQ(rows(model), (QStringList{"Bob:c1", "Carl:#11"}));
    EXPECT_EQ(removed.count(), 0);
    emit chats_->deleteChatResult(withCarl, CoreApi::DeleteChatResult(0));
    EXPECT_EQ(rows(model), QStringList{"Bob:c1"});

    // A new one-to-one chat takes the contact's row in place.
    emit chats_->newChatResult(bob, CoreApi::NewChatResult(0));
    EXPECT_EQ(rows(model), QStringList{"Bob:#10"});
}

TEST_F(ContactAndChatListModelTest, ChannelsNeedTheUserAsAdminAndExcludedChatsStayOut)
{
    chat(20, "News", Chat::Channel, {member(kMe, Chat::User)});
    chat(21, "Board", Chat::Channel, {member(kMe, Chat::Admin)});
    chat(22, "Gone", Chat::GroupChat, {member(kMe, Chat::Excluded)});
    chat(23, "Team", Chat::GroupChat, {member(kMe, Chat::User)});
    Recipients& model = loaded({}, {20, 21, 22, 23});
    EXPECT_EQ(rows(model), (QStringList{"Board:#21", "Team:#23"}));
    emit chats_->newChatResult(chat(24, "Later", Chat::Channel, {member(kMe)}), CoreApi::NewChatResult(0));
    emit chats_->newChatResult(chat(25, "Fail", Chat::GroupChat, {member(kMe)}), CoreApi::NewChatResult(1));
    EXPECT_EQ(model.rowCount(), 2);
    emit chats_->newChatResult(chat(26, "Crew", Chat::GroupChat, {member(kMe)}), CoreApi::NewChatResult(0));
    EXPECT_EQ(rows(model), (QStringList{"Board:#21", "Crew:#26", "Team:#23"}));
}

TEST_F(ContactAndChatListModelTest, RenamesMoveTheRowAndKeepingThePlaceOnlyChangesData)
{
    const QSharedPointer<Contact> anna = bed_.contact(1, "Anna");
    bed_.contact(2, "Bert");
    bed_.contact(3, "Dora");
    Recipients& model = loaded({1, 2, 3}, {});
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    anna->setDisplayName("Cleo");
    emit bed_.repository->contactDataChanged(anna);
    EXPECT_EQ(rows(model), (QStringList{"Bert:c2", "Cleo:c1", "Dora:c3"}));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().at(1).toInt(), 0);
    EXPECT_EQ(moved.first().at(4).toInt(), 2);

    moved.clear();
    changed.clear();
    anna->setDisplayName("Cz");
    emit bed_.repository->contactDataChanged(anna);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows(model), (QStringList{"Bert:c2", "Cz:c1", "Dora:c3"}));

    // A chat rename upwards.
    const QSharedPointer<Chat> team = chat(30, "Zoo", Chat::GroupChat, {member(kMe)});
    emit chats_->newChatResult(team, CoreApi::NewChatResult(0));
    moved.clear();
    team->setName("Able");
    emit chats_->chatNameChanged(30);
    EXPECT_EQ(rows(model), (QStringList{"Able:#30", "Bert:c2", "Cz:c1", "Dora:c3"}));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().at(4).toInt(), 0);
}

TEST_F(ContactAndChatListModelTest, ContactsComeAndGoWithTheirSignals)
{
    bed_.contact(1, "Bob");
    Recipients& model = loaded({1}, {});
    const QSharedPointer<Contact> eve = bed_.contact(5, "Eve");
    emit bed_.repository->contactAdded(eve);
    emit bed_.repository->contactAdded(eve);
    EXPECT_EQ(rows(model), (QStringList{"Bob:c1", "Eve:c5"}));
    // Someone outside the lists whose data arrive is no recipient.
    emit bed_.repository->contactDataChanged(bed_.contact(6, "Stranger", false));
    EXPECT_EQ(model.rowCount(), 2);

    eve->setBlocked(true);
    emit bed_.repository->contactDataChanged(eve);
    EXPECT_EQ(rows(model), QStringList{"Bob:c1"});
    eve->setBlocked(false);
    emit bed_.repository->contactDataChanged(eve);
    EXPECT_EQ(rows(model), (QStringList{"Bob:c1", "Eve:c5"}));
    emit bed_.repository->contactRemoved(eve);
    EXPECT_EQ(rows(model), QStringList{"Bob:c1"});
}

TEST_F(ContactAndChatListModelTest, TheProxyKeepsSendableEncryptedRowsThatMatch)
{
    bed_.contact(1, "Alice");
    bed_.contact(2, "Malik");
    bed_.contact(3, "Bob");
    bed_.contact(4, "Alina")->setBlocked(true);
    chat(20, "Alibi club", Chat::GroupChat, {member(kMe)}, false);
    chat(21, "Devices", Chat::GroupChat, {member(kMe)});
    const qint64 savedBot = Chat::deviceBotChatId.load();
    Chat::deviceBotChatId.store(21);
    Recipients& model = loaded({1, 2, 3, 4}, {20, 21});
    ContactAndChatListProxyModel proxy;
    proxy.setSourceModel(&model);
    QSignalSpy changed(&proxy, &ContactAndChatListProxyModel::filtersChanged);

    EXPECT_EQ(rows(proxy), (QStringList{"Alice:c1", "Bob:c3", "Malik:c2"}));
    proxy.setFilters({{"nameFilter", "ali"}, {"messageType", 3}});
    EXPECT_EQ(rows(proxy), (QStringList{"Alice:c1", "Malik:c2"}));
    proxy.setFilters({{"nameFilter", "ali"}, {"messageType", 3}});
    EXPECT_EQ(changed.count(), 1);
    proxy.setFilters({{"messageType", 1}});
    EXPECT_EQ(proxy.rowCount(), 3);
    Chat::deviceBotChatId.store(savedBot);

    LogCapture critical("app.ContactAndChatListProxyModel", QtCriticalMsg);
    QStringListModel other;
    proxy.setSourceModel(&other);
    EXPECT_EQ(critical.lines(), QStringList{"ContactAndChatListProxyModel setSourceModel Wrong model!"});
    EXPECT_EQ(proxy.sourceModel(), &model);
    proxy.setFilters({});
    EXPECT_EQ(proxy.rowCount(), 0);
}

// Typing on narrows the rows and taking letters back widens them again,
// whatever changed in the list between two keys: each text shows exactly the
// sendable rows whose names contain it then.
TEST_F(ContactAndChatListModelTest, EachKeystrokeShowsTheRowsMatchingTheTextAfterTheListChanged)
{
    bed_.contact(1, "Anna");
    const QSharedPointer<Contact> annabel = bed_.contact(2, "Annabel");
    const QSharedPointer<Contact> bob = bed_.contact(3, "Bob");
    chat(20, "Ann's club", Chat::GroupChat, {member(kMe)});
    Recipients& model = loaded({1, 2, 3}, {20});
    ContactAndChatListProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Step
    {
        const char* text;
        std::function<void()> between;
        QStringList shown;
    };
    const std::vector<Step> steps{
        {"an", {}, {"Ann's club:#20", "Anna:c1", "Annabel:c2"}},
        {"ann", {}, {"Ann's club:#20", "Anna:c1", "Annabel:c2"}},
        // Bob, not shown, moves up among them under a name that matches.
        {"anne", [&] {
             bob->setDisplayName("Joanne");
             emit bed_.repository->contactDataChanged(bob);
         },
         {"Joanne:c3"}},
        {"ann", {}, {"Ann's club:#20", "Anna:c1", "Annabel:c2", "Joanne:c3"}},
        {"ann", [&] {
             annabel->setBlocked(true);
             emit bed_.repository->contactDataChanged(annabel);
         },
         {"Ann's club:#20", "Anna:c1", "Joanne:c3"}},
        {"anna", [&] { emit bed_.repository->contactAdded(bed_.contact(5, "Hanna")); }, {"Anna:c1", "Hanna:c5"}},
        {"ANNA", {}, {"Anna:c1", "Hanna:c5"}},
        {"", {}, {"Ann's club:#20", "Anna:c1", "Hanna:c5", "Joanne:c3"}},
    };
    for (const Step& step : steps) {
        if (step.between)
            step.between();
        proxy.setFilters({{"nameFilter", QLatin1String(step.text)}});
        EXPECT_EQ(rows(proxy), step.shown) << step.text;
    }
}

// Whatever the list files between two keys (answers that came later, in a
// reset; renames that move a row; rows that come and go) and whatever was
// typed before, the proxy shows what one full pass over the list shows now:
// the sendable rows whose names contain the text, in the list's order. A
// tester asks for the rows in every reset and insert, as a view does.
TEST_F(ContactAndChatListModelTest, EveryKeyShowsWhatAFullPassShowsWhateverWasFiledSinceTheShorterText)
{
    bed_.contact(1, "Anna");
    const QSharedPointer<Contact> annabel = bed_.contact(2, "Annabel");
    const QSharedPointer<Contact> bob = bed_.contact(3, "Bob");
    bed_.contact(4, "Dan");
    chat(20, "Ann's club", Chat::GroupChat, {member(kMe)});
    // Chats the repository does not hold: filed when the core's answers come.
    bed_.test.core->chats()->onGetChatName = [](qlonglong id) {
        const QString name = id % 2 ? QStringLiteral("Annals %1") : QStringLiteral("Bank %1");
        return CoreApi::StringResult{CoreApi::APIResult::Ok, name.arg(id)};
    };
    QList<qint64> chatIds{20};
    constexpr int kLate = 40;
    for (qint64 id = 1000; id < 1000 + kLate; ++id)
        chatIds << id;
    // No model tester here: its fetch would bring the lists again, and the
    // late chats would come with their combining rather than a filing.
    Recipients model;
    emit bed_.repository->contactListLoaded({1, 2, 3, 4});
    emit chats_->chatListLoaded(chatIds);
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 5);
    ContactAndChatListProxyModel proxy;
    proxy.setSourceModel(&model);
    // As a view does: the rows read again in every reset and change.
    QStringList seen;
    const auto look = [&] { seen = rows(proxy); };
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, look);
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, look);
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, look);
    QObject::connect(&proxy, &QAbstractItemModel::rowsRemoved, look);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QString text;
    const auto fullPass = [&] {
        QStringList shown;
        const QStringList all = rows(model);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            if (model.data(index, Recipients::Name).toString().contains(text, Qt::CaseInsensitive)
                && model.data(index, Recipients::CanSendMessage).toBool()
                && model.data(index, Recipients::Encrypted).toBool())
                shown << all.at(row);
        }
        return shown;
    };
    const auto rename = [&](const QSharedPointer<Contact>& contact, const char* name) {
        contact->setDisplayName(QLatin1String(name));
        emit bed_.repository->contactDataChanged(contact);
    };
    const std::vector<SearchStep> steps{
        {"a typed", "a", {}},
        {"an typed", "an", {}},
        {"the late chats filed in one reset", nullptr,
         [&] {
             ASSERT_TRUE(waitUntil([&] {
                 bed_.test.drain();
                 return model.rowCount() == 5 + kLate;
             })) << model.rowCount();
             EXPECT_EQ(resets.count(), 1);
         }},
        {"ann typed over them", "ann", {}},
        {"a row moves up under a name that starts to match", nullptr, [&] { rename(bob, "Joanne"); }},
        {"a shown row stops matching", nullptr, [&] { rename(annabel, "Bella"); }},
        {"anna typed", "anna", {}},
        {"a contact comes", nullptr, [&] { emit bed_.repository->contactAdded(bed_.contact(5, "Hanna")); }},
        {"a contact goes", nullptr, [&] { emit bed_.repository->contactRemoved(bed_.contact(1, "Anna")); }},
        {"a letter taken back", "ann", {}},
        {"an typed back", "an", {}},
        {"a contact's row becomes his chat's", nullptr,
         [&] {
             emit chats_->newChatResult(chat(21, "Dan", Chat::SingleChat, {member(4), member(kMe)}),
                                        CoreApi::NewChatResult(0));
         }},
        {"dan typed", "dan", {}},
        {"the text emptied", "", {}},
    };
    runSearchSteps(
        steps,
        [&](const QString& typed) {
            text = typed;
            proxy.setFilters({{"nameFilter", text}});
        },
        [&] {
            EXPECT_EQ(rows(proxy), fullPass()) << qPrintable(text);
            QStringList names;
            for (int row = 0; row < model.rowCount(); ++row)
                names << model.nameAt(row);
            EXPECT_TRUE(std::is_sorted(names.cbegin(), names.cend())) << qPrintable(names.join(QLatin1Char(',')));
        });
    // Each person once: Dan's contact row became his chat's.
    EXPECT_EQ(model.rowCount(), 5 + kLate) << qPrintable(rows(model).join(QLatin1Char(' ')));
}

// The chats panel's contact results: no chat's row, and a contact's row
// leaves when his one-to-one chat is made (it turns into the chat's row in
// place) and comes back when the chat is deleted.
TEST_F(ContactAndChatListModelTest, ContactsOnlyFollowsAContactIntoHisChatAndBack)
{
    bed_.contact(1, "Bob");
    bed_.contact(2, "Carl");
    chat(20, "Bob's team", Chat::GroupChat, {member(kMe), member(1)});
    const QSharedPointer<Chat> withBob = chat(21, "Bob", Chat::SingleChat, {member(1), member(kMe)});
    Recipients& model = loaded({1, 2}, {20});
    ContactAndChatListProxyModel proxy;
    proxy.setSourceModel(&model);
    QSignalSpy changed(&proxy, &ContactAndChatListProxyModel::contactsOnlyChanged);
    proxy.setFilters({{"nameFilter", "bo"}});
    EXPECT_EQ(rows(proxy), (QStringList{"Bob:c1", "Bob's team:#20"}));

    proxy.setContactsOnly(true);
    proxy.setContactsOnly(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows(proxy), QStringList{"Bob:c1"});
    emit chats_->newChatResult(withBob, CoreApi::NewChatResult(0));
    EXPECT_EQ(rows(model), (QStringList{"Bob:#21", "Bob's team:#20", "Carl:c2"}));
    EXPECT_EQ(rows(proxy), QStringList{});
    emit chats_->deleteChatResult(withBob, CoreApi::DeleteChatResult(0));
    EXPECT_EQ(rows(proxy), QStringList{"Bob:c1"});
    proxy.setFilters({});
    EXPECT_EQ(rows(proxy), (QStringList{"Bob:c1", "Carl:c2"}));
}

// Chats still to be loaded when the lists come are filed when their data
// arrive: all that arrived in one turn together, many of them as one reset
// rather than a row announced (and filtered, and laid out) each, a few as
// single rows; in name order with the rows there.
TEST_F(ContactAndChatListModelTest, ChatsLoadedLaterAreFiledTogether)
{
    bed_.contact(1, "Bob");
    bed_.contact(2, "Late 1005");
    bed_.test.core->chats()->onGetChatName = [](qlonglong id) {
        return CoreApi::StringResult{CoreApi::APIResult::Ok, QStringLiteral("Late %1").arg(id)};
    };
    // More than the repository keeps (1,000), too.
    for (const int late : {3, 40, 1100}) {
        SCOPED_TRACE(late);
        QList<qint64> ids;
        for (qint64 id = 1000; id < 1000 + late; ++id)
            ids << id;
        Recipients& model = loaded({1, 2}, ids);
        ASSERT_EQ(rows(model), (QStringList{"Bob:c1", "Late 1005:c2"}));
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The model tester's fetch brings the lists again, combined anew.
        QSignalSpy chatLists(chats_, &ChatRepository::chatListLoaded);
        QSignalSpy contactLists(bed_.repository, &ContactRepository::contactListLoaded);
        ASSERT_TRUE(waitUntil([&] {
            bed_.test.drain();
            return model.rowCount() == 2 + late;
        })) << model.rowCount();
        // (Beyond what the repository keeps, the tester's second lists load
        // the chats it let go again, and their answers come over more turns.)
        if (late < 1000) {
            EXPECT_EQ(inserts.count(), late <= 16 ? late : 0);
            // Lists that come in one turn are combined once, and the late
            // chats are filed with them or in one reset of their own. A few
            // may all be inserted before the lists come again: no reset then,
            // so only many must have one.
            const int lists = chatLists.count() + contactLists.count();
            if (late > 16) {
                EXPECT_GE(resets.count(), 1);
            }
            EXPECT_LE(resets.count(), lists + (late <= 16 ? 0 : 1));
        }
        QStringList expected{"Bob:c1"};
        for (const qint64 id : ids)
            expected << QStringLiteral("Late %1:#%1").arg(id);
        expected.insert(late > 5 ? 7 : 4, "Late 1005:c2");
        EXPECT_EQ(rows(model), expected);
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.nameAt(row), model.data(model.index(row), Recipients::Name).toString());
        heldChats_.clear();
        chats_->clearCache();
    }
}

// Thousands of chats not cached when the lists come: the turn they come in
// asks the core for a few hundred, not all of them; the others are asked for
// over the next turns, and every chat is listed once, in name order.
TEST_F(ContactAndChatListModelTest, ManyChatsNotCachedAreAskedForOverSeveralTurns)
{
    constexpr int kChats = 3000;
    FakeChatsManager& core = *bed_.test.core->chats();
    core.onGetChatName = [](qlonglong id) {
        return CoreApi::StringResult{CoreApi::APIResult::Ok, QStringLiteral("Chat %1").arg(id % 1000 * 10 + id / 1000)};
    };
    QList<qint64> ids;
    for (qint64 id = 1; id <= kChats; ++id)
        ids << id;
    Recipients& model = loaded({}, ids);
    bed_.test.core->onCoreThread([] {});
    const int askedAtOnce = core.callCount(QStringLiteral("getChatName"));
    EXPECT_GT(askedAtOnce, 0);
    EXPECT_LE(askedAtOnce, 300);
    ASSERT_TRUE(waitUntil([&] {
        bed_.test.drain();
        return model.rowCount() == kChats;
    })) << model.rowCount();
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.nameAt(row);
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), kChats);
}

// Chats the chat repository let go after they were listed (it keeps the
// 1,000 used last): every row still shows and is searched by its chat's data.
// Read back through the repository, a row would find a chat without data and
// have it loaded again.
TEST_F(ContactAndChatListModelTest, RowsOutliveTheRepositorysCache)
{
    QList<qint64> ids;
    for (int i = 0; i < 1000; ++i) {
        ids << 5000 + i;
        chat(5000 + i, QStringLiteral("Group %1").arg(i, 4, 10, QLatin1Char('0')), Chat::GroupChat, {member(kMe)});
    }
    Recipients& model = loaded({}, ids);
    ASSERT_EQ(model.rowCount(), 1000);
    // Other chats shown meanwhile.
    for (qint64 other = 90000; other < 91000; ++other)
        chats_->getChatById(other);
    heldChats_.clear();
    ContactAndChatListProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilters({{"nameFilter", "group 00"}});
    EXPECT_EQ(proxy.rowCount(), 100);
    EXPECT_EQ(rows(proxy).first(), "Group 0000:#5000");
    EXPECT_EQ(model.data(model.index(999), Recipients::Name).toString(), "Group 0999");
    EXPECT_EQ(model.data(model.index(999), Recipients::ChatType).value<Chat::Type>(), Chat::GroupChat);
    EXPECT_TRUE(model.data(model.index(999), Recipients::CanSendMessage).toBool());
    EXPECT_TRUE(model.data(model.index(999), Recipients::Encrypted).toBool());
}

}  // namespace
