// The filtered chat list over a chat list model and the real chat repository
// (fake core): the names matched at once, one debounced core request for the
// text current when the timer runs out, stale and empty answers, the
// placeholder row and the navigation over the filtered rows.

#include "models/filteredchatlistmodel.h"

#include "models/chatlistmodel.h"
#include "providers/filteredchatlistprovider.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"
#include "support/desktop/searchsteps.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class FilteredTestChatListModel : public ChatListModel
{
public:
    using ChatListModel::insertChat;
    using ChatListModel::moveChat;
    using ChatListModel::onFullChatListLoaded;
    using ChatListModel::removeChat;
};

class FilteredChatListModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repository_ = new ChatRepository(test_.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(repository_));
        ASSERT_TRUE(test_.start());
        // Newest first: Priority, Paris, Caprice, Delta.
        const QStringList names{QStringLiteral("Priority"), QStringLiteral("Paris"), QStringLiteral("Caprice"),
                                QStringLiteral("Delta")};
        QList<ChatMetaInformation> records;
        for (int k = 0; k < names.size(); ++k) {
            const qint64 id = k + 1;
            QSharedPointer<Chat> chat = repository_->getChatById(id);
            chat->setName(names.at(k));
            chat->setLoaded();
            held_.append(chat);
            records.append({id, QDateTime::fromMSecsSinceEpoch(1700000000000 - k * 60000, Qt::UTC), QDateTime()});
        }
        chats_ = std::make_unique<FilteredTestChatListModel>();
        chats_->onFullChatListLoaded(records);
        filtered_ = std::make_unique<FilteredChatListModel>(clock_.factory(), nullptr);
        filtered_->setSourceModel(chats_.get());
    }
    void TearDown() override
    {
        filtered_.reset();
        chats_.reset();
        test_.stop();
        ServiceRegistry::instance().remove<ChatRepository>();
    }

    FakeChatsManager& core() { return *test_.core->chats(); }

    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < filtered_->rowCount(); ++row)
            names << filtered_->data(filtered_->index(row, 0), ChatListModel::ChatNameRole).toString();
        return names;
    }

    // A new chat, older than the listed ones; unnamed with an empty name.
    void addChat(qint64 id, const QString& name)
    {
        QSharedPointer<Chat> chat = repository_->getChatById(id);
        if (!name.isEmpty()) {
            chat->setName(name);
            chat->setLoaded();
        }
        held_.append(chat);
        chats_->insertChat(id, {id, QDateTime::fromMSecsSinceEpoch(1600000000000 + id, Qt::UTC), QDateTime()});
    }
    void renameChat(qint64 id, const QString& name)
    {
        QSharedPointer<Chat> chat = repository_->getChatById(id);
        chat->setName(name);
        chat->setLoaded();
        emit repository_->chatNameChanged(id);
    }

    // The timer runs out, the queued search goes to the core and its answer
    // comes back.
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
        test_.drain();
    }

    RepositoryTestCore test_;
    ManualTimerClock clock_;
    ChatRepository* repository_ = nullptr;
    QList<QSharedPointer<Chat>> held_;
    std::unique_ptr<FilteredTestChatListModel> chats_;
    std::unique_ptr<FilteredChatListModel> filtered_;
};

TEST_F(FilteredChatListModelTest, NamesAreMatchedAtOnceAndThePlaceholderAlwaysPasses)
{
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Paris", "Caprice", "Delta"}));
    filtered_->setFilterString(QStringLiteral("pri"));
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Caprice"}));
    filtered_->setFilterString(QStringLiteral("zzz"));
    EXPECT_EQ(shownNames(), (QStringList{QString()}));
    filtered_->setFilterString(QString());
    EXPECT_EQ(filtered_->rowCount(), 5);
}

TEST_F(FilteredChatListModelTest, KeystrokesWithinTheDelayGiveOneRequestForTheCurrentText)
{
    core().onGetChatsListFiltered2 = [](QString filter, QString) {
        return filter == QStringLiteral("pri") ? QList<qint64>{3} : QList<qint64>{};
    };
    filtered_->setFilterString(QStringLiteral("p"));
    advance(300);
    filtered_->setFilterString(QStringLiteral("pr"));
    advance(600);
    filtered_->setFilterString(QStringLiteral("pri"));
    advance(349);
    EXPECT_EQ(core().callCount(QStringLiteral("getChatsListFiltered2")), 0);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList{QString(), "Caprice"}; }));
    const QList<FakeCallLog::Call> asked = core().calls(QStringLiteral("getChatsListFiltered2"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().arguments.first().toString(), QStringLiteral("pri"));

    // The core's answer holds until the next keystroke, which goes back to
    // the names.
    filtered_->setFilterString(QStringLiteral("pa"));
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Paris"}));
    // An empty answer leaves the names in effect.
    advance(1250);
    ASSERT_TRUE(waitUntil([&] { return core().callCount(QStringLiteral("getChatsListFiltered2")) == 2; }));
    test_.drain();
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Paris"}));
}

TEST_F(FilteredChatListModelTest, AnAnswerForAnOlderTextChangesNothing)
{
    FilteredChatListProvider* provider = filtered_->findChild<FilteredChatListProvider*>();
    ASSERT_NE(provider, nullptr);
    filtered_->setFilterString(QStringLiteral("pri"));
    provider->onFilterResult(QStringLiteral("pr"), {4});
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Caprice"}));
    provider->onFilterResult(QStringLiteral("pri"), {4, 4});
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Delta"}));
}

// Typing on narrows the shown chats and taking letters back widens them
// again, whatever changed in the list between two keys: each text shows
// exactly the chats whose names contain it then.
TEST_F(FilteredChatListModelTest, EachKeystrokeShowsTheChatsMatchingTheTextAfterRenamesAndNewChats)
{
    FilteredChatListProvider* provider = filtered_->findChild<FilteredChatListProvider*>();
    ASSERT_NE(provider, nullptr);
    const auto rename = [this](qint64 id, const QString& name) {
        held_.at(id - 1)->setName(name);
        emit repository_->chatNameChanged(id);
    };
    const auto add = [this](qint64 id, const QString& name) {
        QSharedPointer<Chat> chat = repository_->getChatById(id);
        chat->setName(name);
        chat->setLoaded();
        held_.append(chat);
        chats_->insertChat(id, {id, QDateTime::fromMSecsSinceEpoch(1600000000000 + id, Qt::UTC), QDateTime()});
    };
    struct Step
    {
        const char* text;
        std::function<void()> between;
        QStringList shown;
    };
    const std::vector<Step> steps{
        {"p", {}, {"", "Priority", "Paris", "Caprice"}},
        {"pr", {}, {"", "Priority", "Caprice"}},
        // Delta, not shown, now matches the longer text.
        {"pri", [&] { rename(4, QStringLiteral("Deprive")); }, {"", "Priority", "Caprice", "Deprive"}},
        {"pr", {}, {"", "Priority", "Caprice", "Deprive"}},
        {"p", {}, {"", "Priority", "Paris", "Caprice", "Deprive"}},
        // One shown that no longer matches.
        {"pa", [&] { rename(1, QStringLiteral("Top")); }, {"", "Paris"}},
        {"p", {}, {"", "Top", "Paris", "Caprice", "Deprive"}},
        {"pri", {}, {"", "Caprice", "Deprive"}},
        // A chat that comes while the core's answer is shown.
        {"pric", [&] {
             provider->onFilterResult(QStringLiteral("pri"), {3});
             add(5, QStringLiteral("Apricot"));
         },
         {"", "Caprice", "Apricot"}},
        {"PRICE", {}, {"", "Caprice"}},
        {"", {}, {"", "Top", "Paris", "Caprice", "Deprive", "Apricot"}},
        {"r", {}, {"", "Paris", "Caprice", "Deprive", "Apricot"}},
    };
    for (const Step& step : steps) {
        if (step.between)
            step.between();
        filtered_->setFilterString(QLatin1String(step.text));
        EXPECT_EQ(shownNames(), step.shown) << step.text;
    }
}

// Whatever the list does between two keys (chats that come, go, move or are
// renamed) and whatever was typed before, the filter shows what one full pass
// over the list shows now: the placeholder, then the chats whose names
// contain the text, in the list's order.
TEST_F(FilteredChatListModelTest, EveryKeyShowsWhatAFullPassShowsWhateverChangedSinceTheShorterText)
{
    QString text;
    const auto fullPass = [&] {
        QStringList shown{QString()};
        for (int row = 1; row < chats_->rowCount(); ++row) {
            const QString name = chats_->data(chats_->index(row), ChatListModel::ChatNameRole).toString();
            if (name.contains(text, Qt::CaseInsensitive))
                shown << name;
        }
        return shown;
    };
    const auto rename = [this](qint64 id, const char* name) {
        repository_->getChatById(id)->setName(QLatin1String(name));
        emit repository_->chatNameChanged(id);
    };
    const auto add = [this](qint64 id, const char* name, qint64 msecs) {
        QSharedPointer<Chat> chat = repository_->getChatById(id);
        chat->setName(QLatin1String(name));
        chat->setLoaded();
        held_.append(chat);
        chats_->insertChat(id, {id, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), QDateTime()});
    };
    // The core finds only chat 1 for any text: its answer is told from the
    // names' by the chats it leaves out.
    core().onGetChatsListFiltered2 = [](QString, QString) { return QList<qint64>{1}; };
    const auto coreAnswers = [&] {
        advance(FilteredChatListProvider::kSearchDelayMs);
        ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList{QString(), "Pricey"}; }));
    };
    // Renames show at the next key (the list is not re-filtered on its own
    // changes); a key with the same text re-filters too.
    const std::vector<SearchStep> steps{
        {"p typed", "p", {}},
        {"pr typed", "pr", {}},
        {"a chat that matches comes", nullptr, [&] { add(5, "Apricot", 1600000000000); }},
        {"pri typed", "pri", {}},
        {"a chat starts to match", "pri", [&] { rename(4, "Deprive"); }},
        {"a shown chat stops matching, pric typed", "pric", [&] { rename(1, "Top"); }},
        {"a chat moves to the top", nullptr,
         [&] { chats_->moveChat(5, {5, QDateTime::fromMSecsSinceEpoch(1800000000000, Qt::UTC), QDateTime()}); }},
        {"a shown chat goes", nullptr, [&] { chats_->removeChat(3); }},
        {"a chat comes on top", nullptr, [&] { add(6, "Price list", 1900000000000); }},
        {"price typed", "price", {}},
        {"a letter taken back", "pric", {}},
        {"a chat renamed into the results, price typed again", "price", [&] { rename(1, "Pricey"); }},
        {"the core answers, a matching chat comes while its answer is shown, priced typed", "priced",
         [&] {
             coreAnswers();
             add(7, "Overpriced", 1950000000000);
         }},
        {"the text emptied", "", {}},
        {"a chat comes and one is renamed while nobody searches, d typed", "d",
         [&] {
             add(8, "Dove", 2000000000000);
             rename(2, "Dusk");
         }},
        {"de typed", "de", {}},
        {"a chat that matches goes and comes back, dep typed", "dep",
         [&] {
             chats_->removeChat(4);
             chats_->insertChat(4, {4, QDateTime::fromMSecsSinceEpoch(2100000000000, Qt::UTC), QDateTime()});
         }},
        {"the text emptied again", "", {}},
        {"while nobody searches a chat that matches comes and one is renamed into the results, dep typed again",
         "dep",
         [&] {
             add(9, "Deposit", 2200000000000);
             rename(8, "Depot");
         }},
    };
    runSearchSteps(
        steps,
        [&](const QString& typed) {
            text = typed;
            filtered_->setFilterString(text);
        },
        [&] {
            EXPECT_EQ(shownNames(), fullPass()) << qPrintable(text);
        });
    EXPECT_EQ(chats_->rowCount(), 9);
}

// The source set again, as a page that is shown anew does: the rows it tells
// of still reach the filter before the proxy tests them.
TEST_F(FilteredChatListModelTest, AChatThatComesIsFoundAfterTheListWasSetAgain)
{
    filtered_->setSourceModel(chats_.get());
    filtered_->setSourceModel(chats_.get());
    filtered_->setFilterString(QStringLiteral("p"));
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Paris", "Caprice"}));
    filtered_->setFilterString(QStringLiteral("pr"));
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Caprice"}));
    QSharedPointer<Chat> chat = repository_->getChatById(5);
    chat->setName(QStringLiteral("Apricot"));
    chat->setLoaded();
    held_.append(chat);
    chats_->insertChat(5, {5, QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC), QDateTime()});
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Caprice", "Apricot"}));
    filtered_->setFilterString(QStringLiteral("pri"));
    EXPECT_EQ(shownNames(), (QStringList{QString(), "Priority", "Caprice", "Apricot"}));
}

// The text stays while the list changes under it (a chat opened from the
// contact results comes from the service after the search was answered, and
// its name may come after it): what is shown follows without another key.
TEST_F(FilteredChatListModelTest, WhileATextStaysShownTheChatsThatComeOrAreNamedToMatchIt)
{
    FilteredChatListProvider* provider = filtered_->findChild<FilteredChatListProvider*>();
    ASSERT_NE(provider, nullptr);
    const auto add = [this](qint64 id, const QString& name) { addChat(id, name); };
    const auto rename = [this](qint64 id, const QString& name) { renameChat(id, name); };
    struct Case
    {
        const char* what;
        bool answered;  // the core's answer for the text is shown
        std::function<void()> change;
        QStringList shown;
    };
    const std::vector<Case> cases{
        {"a chat that comes after the answer", true, [&] { add(5, QStringLiteral("Apricot")); },
         {"", "Caprice", "Apricot"}},
        {"a chat renamed to match after the answer", true, [&] { rename(4, QStringLiteral("Deprive")); },
         {"", "Caprice", "Deprive"}},
        {"a chat renamed to match before any answer", false, [&] { rename(4, QStringLiteral("Deprive")); },
         {"", "Priority", "Caprice", "Deprive"}},
        {"a chat that comes unnamed and is named", false,
         [&] {
             add(5, QString());
             rename(5, QStringLiteral("Apricot"));
         },
         {"", "Priority", "Caprice", "Apricot"}},
        {"a chat renamed away from the text", true, [&] { rename(3, QStringLiteral("Crane")); }, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        held_.clear();
        SetUp();
        provider = filtered_->findChild<FilteredChatListProvider*>();
        filtered_->setFilterString(QStringLiteral("pri"));
        if (c.answered) {
            provider->onFilterResult(QStringLiteral("pri"), {3});
            ASSERT_EQ(shownNames(), (QStringList{QString(), "Caprice"}));
        }
        c.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownNames(), c.shown);
    }
}

// The core's answer is what it found when it was asked: a chat that came or
// was renamed while the request was out is matched by its name, and a chat
// the answer holds stays listed when only its last message changes.
TEST_F(FilteredChatListModelTest, TheCoresAnswerHoldsForWhatItKnewWhenItWasAsked)
{
    const auto add = [this](qint64 id, const QString& name) { addChat(id, name); };
    const auto rename = [this](qint64 id, const QString& name) { renameChat(id, name); };
    // Delta, the oldest, gets a newer message that keeps it in its place.
    const auto newMessageInPlace = [this] {
        chats_->moveChat(4, {4, QDateTime(), QDateTime::fromMSecsSinceEpoch(1700000000000 - 3 * 60000 + 1000, Qt::UTC)});
    };
    struct Case
    {
        const char* what;
        QList<qint64> answer;
        std::function<void()> whileAsked;
        std::function<void()> afterAnswer;
        QStringList shown;
    };
    const std::vector<Case> cases{
        {"a chat that comes while the request is out", {3}, [&] { add(5, QStringLiteral("Apricot")); }, [] {},
         {"", "Caprice", "Apricot"}},
        {"a chat renamed to match while the request is out", {3}, [&] { rename(4, QStringLiteral("Deprive")); },
         [] {}, {"", "Caprice", "Deprive"}},
        {"a chat renamed away while the request is out", {3}, [&] { rename(3, QStringLiteral("Crane")); }, [] {},
         {""}},
        {"an answered chat's new message, then another chat's rename", {4}, [] {},
         [&] {
             newMessageInPlace();
             rename(2, QStringLiteral("Parish"));
         },
         {"", "Delta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        held_.clear();
        SetUp();
        FilteredChatListProvider* provider = filtered_->findChild<FilteredChatListProvider*>();
        ASSERT_NE(provider, nullptr);
        const QList<qint64> answer = c.answer;
        core().onGetChatsListFiltered2 = [answer](QString, QString) { return answer; };
        const int asked = core().callCount(QStringLiteral("getChatsListFiltered2"));
        filtered_->setFilterString(QStringLiteral("pri"));
        provider->onSearchTimeout();
        c.whileAsked();
        test_.drain();
        ASSERT_EQ(core().callCount(QStringLiteral("getChatsListFiltered2")), asked + 1);
        c.afterAnswer();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownNames(), c.shown);
    }
}

TEST_F(FilteredChatListModelTest, NavigationOverTheFilteredRows)
{
    filtered_->setFilterString(QStringLiteral("pri"));
    EXPECT_EQ(filtered_->getFirstChat().value, 1);
    EXPECT_EQ(filtered_->getNextChat(1).value, 3);
    EXPECT_EQ(filtered_->getNextChat(3).value, 0);
    EXPECT_EQ(filtered_->getPreviousChat(3).value, 1);
    EXPECT_EQ(filtered_->getPreviousChat(1).value, 0);
    EXPECT_EQ(filtered_->getPreviousChat(2).value, 0);
    // No chat (the placeholder's id) and a chat that is not listed have no
    // neighbours, as in the whole list.
    EXPECT_EQ(filtered_->getNextChat(0).value, 0);
    EXPECT_EQ(filtered_->getNextChat(9).value, 0);
    EXPECT_EQ(filtered_->getPreviousChat(9).value, 0);
}

// Where a chat's row is, in the whole list and among the results: the
// chats panel puts the keys back on a chat by it.
TEST_F(FilteredChatListModelTest, AChatsRowIsFoundInTheListAndAmongTheResults)
{
    filtered_->setFilterString(QStringLiteral("pri"));
    // Priority 1, Paris 2, Caprice 3, Delta 4; 9 is no chat.
    const struct
    {
        qint64 chat;
        int listRow;
        int resultRow;
    } cases[] = {{1, 1, 1}, {2, 2, -1}, {3, 3, 2}, {4, 4, -1}, {9, -1, -1}, {0, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(chats_->rowOfChat(c.chat), c.listRow) << c.chat;
        EXPECT_EQ(filtered_->rowOfChat(c.chat), c.resultRow) << c.chat;
    }
    filtered_->setSourceModel(nullptr);
    EXPECT_EQ(filtered_->rowOfChat(1), -1);
}

TEST_F(FilteredChatListModelTest, OnlyAChatListIsTakenAsSourceAndAnswersNeedOne)
{
    QStringListModel other({QStringLiteral("a")});
    filtered_->setSourceModel(&other);
    EXPECT_EQ(filtered_->sourceModel(), chats_.get());

    // An answer before the source is dropped: the names decide once it is set.
    FilteredChatListModel unbound(clock_.factory(), nullptr);
    unbound.findChild<FilteredChatListProvider*>()->setFilterString(QStringLiteral("pri"));
    unbound.setVisibleChats({4});
    unbound.setSourceModel(chats_.get());
    EXPECT_EQ(unbound.rowCount(), 3);
    EXPECT_EQ(unbound.getFirstChat().value, 1);
    unbound.setSourceModel(nullptr);
    EXPECT_EQ(unbound.sourceModel(), nullptr);
    EXPECT_EQ(unbound.rowCount(), 0);
}

// A list of more chats than the chat repository keeps, none of them held:
// the names the list came with are matched at once, and a keystroke loads
// no chat.
TEST(FilteredChatListBeyondTheCacheTest, EveryChatIsMatchedByItsListedNameWithoutLoadingIt)
{
    constexpr int kChats = 1500;
    RepositoryTestCore test;
    auto* repository = new ChatRepository(test.service);
    ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(repository));
    ASSERT_TRUE(test.start());
    FakeChatsManager& core = *test.core->chats();
    QString renamed;
    core.onGetChatsList = [] {
        QList<qint64> ids;
        for (qint64 id = 1; id <= kChats; ++id)
            ids.append(id);
        return ids;
    };
    core.onGetChatTypeV2 = [](qlonglong) {
        CoreApi::ChatTypeResultV2 type;
        type.type = CoreApi::GroupChat;
        return type;
    };
    core.onGetChatName = [&renamed](qlonglong id) {
        CoreApi::StringResult name;
        name.value = id == 7 && !renamed.isEmpty() ? renamed
                     : id % 3 == 0                 ? QStringLiteral("Team %1").arg(id)
                                                   : QStringLiteral("Other %1").arg(id);
        return name;
    };
    {
        ChatListModel chats;
        chats.fetchMore(QModelIndex());
        ASSERT_TRUE(waitUntil([&] { return chats.rowCount() == kChats + 1; }));
        ManualTimerClock clock;
        FilteredChatListModel filtered(clock.factory(), nullptr);
        filtered.setSourceModel(&chats);
        const int namesRead = core.callCount(QStringLiteral("getChatName"));

        filtered.setFilterString(QStringLiteral("team"));
        EXPECT_EQ(filtered.rowCount(), 1 + kChats / 3);
        filtered.setFilterString(QStringLiteral("other 1499"));
        ASSERT_EQ(filtered.rowCount(), 2);
        test.drain();
        EXPECT_EQ(core.callCount(QStringLiteral("getChatName")), namesRead);
        EXPECT_EQ(filtered.getFirstChat().value, 1499);

        // A chat loaded later is matched by the name its load brought.
        renamed = QStringLiteral("Renamed");
        QSharedPointer<Chat> chat = repository->getChatById(7);
        repository->load(chat);
        ASSERT_TRUE(waitUntil([&] { return chat->isLoaded(); }));
        filtered.setFilterString(QStringLiteral("renamed"));
        ASSERT_EQ(filtered.rowCount(), 2);
        EXPECT_EQ(filtered.getFirstChat().value, 7);
        filtered.setFilterString(QStringLiteral("other 7"));
        QList<qint64> shown;
        for (Int64 id = filtered.getFirstChat(); id.value != 0; id = filtered.getNextChat(id))
            shown.append(id.value);
        EXPECT_FALSE(shown.contains(7));
        EXPECT_TRUE(shown.contains(70));
    }
    test.stop();
    ServiceRegistry::instance().remove<ChatRepository>();
}

} // namespace
