// The message search over a recording message repository and the real
// contact repository (fake core): the debounced request and Enter, clearing,
// the newest-first rows with the plural header, removals, the chat switches
// and answers for a text or chat no longer searched.

#include "models/chatmessagelistsearchmodel.h"
#include "presenters/messagessearchpresenter.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/fakemessagerepository.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Keeps each search request instead of answering it, so a test decides when the answer comes, or
// whether it comes at all. The stored delegate is the way back: answer() in the fixture calls it
// with the recorded chat, offset and limit. Requests stay in the order they were sent, so a test
// can answer an old one after the text or the chat has changed.
class SearchRecordingRepository : public FakeEntryRepository
{
public:
    struct Search
    {
        qint64 chatId = 0;
        QString text;
        qint64 from = 0;
        qint64 limit = 0;
        SearchMessagesDelegate delegate;
    };
    void requestMessagesSearch(qint64 chatId, const QString& text, qint64 from, qint64 limit,
                               SearchMessagesDelegate delegate) override
    {
        searches.push_back({chatId, text, from, limit, std::move(delegate)});
    }
    std::vector<Search> searches;
};

class MessagesSearchPresenterTest : public ::testing::Test
{
protected:
    // The repository is registered before the presenter is built, and the search on chat 5 is
    // started last, so each test begins with an open, empty search. The fixture keeps the raw
    // pointer to read the record and does not delete it itself.
    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        messages_ = new SearchRecordingRepository;
        ASSERT_TRUE(ServiceRegistry::instance().add<IMessageRepository>(messages_));
        presenter_ = std::make_unique<MessagesSearchPresenter>(clock_.factory(), nullptr);
        presenter_->startSearch(5);
    }
    // Undoes SetUp backwards: the presenter goes while the repository is still registered, and the
    // test bed last.
    void TearDown() override
    {
        presenter_.reset();
        ServiceRegistry::instance().remove<IMessageRepository>();
        bed_.tearDown();
    }

    // Moves the manual clock without real waiting, then runs the event loop so that what fell due
    // has taken effect before the test checks it.
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
    }
    // The repository answers the search, the answer reaches the presenter.
    void answer(size_t search, const QList<qint64>& ids)
    {
        // at() throws if the test names a request that was never sent. The request's own chat,
        // offset and limit go back with the ids, which lets the presenter recognise an answer it
        // no longer wants.
        const auto& s = messages_->searches.at(search);
        s.delegate(s.chatId, s.from, s.limit, ids);
        QCoreApplication::sendPostedEvents();
    }
    // Reads the ids through the model row by row, so comparisons cover the order on screen as well
    // as the content.
    QList<qint64> rows() const
    {
        QAbstractItemModel* model = presenter_->searchResultModel();
        QList<qint64> ids;
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->data(model->index(row, 0), ChatMessageListSearchModel::IdentificatorRole).value<Int64>();
        return ids;
    }
    void cache(qint64 id, qint64 sender, const QString& text)
    {
        // All fields start as absent and only those the rows show are filled in. The date is fixed
        // because a test compares it.
        MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
        ghost.type = MessageEntry::Text;
        ghost.senderId = {CoreApi::APIResult::Ok, sender};
        ghost.text = {CoreApi::APIResult::Ok, text};
        ghost.dateTime = {CoreApi::APIResult::Ok, QDateTime(QDate(2026, 3, 4), QTime(10, 20), Qt::UTC)};
        messages_->cache.insert(id, QSharedPointer<MessageEntry>(MessageEntry::create(ghost)));
    }

    ContactModelTestBed bed_;
    ManualTimerClock clock_;
    SearchRecordingRepository* messages_ = nullptr;
    std::unique_ptr<MessagesSearchPresenter> presenter_;
};

TEST_F(MessagesSearchPresenterTest, KeystrokesWithinTheDelayGiveOneRequestWithTheWholeText)
{
    presenter_->setSearchText("h");
    advance(500);
    presenter_->setSearchText("hi");
    // 500 + 749 = 1249 ms after the first keystroke nothing has gone out. One more millisecond
    // sends a single request, and it carries the text as it stands then, "hi", not "h".
    advance(749);
    EXPECT_TRUE(messages_->searches.empty());
    advance(1);
    ASSERT_EQ(messages_->searches.size(), 1u);
    const auto& s = messages_->searches.front();
    EXPECT_EQ(s.chatId, 5);
    EXPECT_EQ(s.text, "hi");
    EXPECT_EQ(s.from, 0);
    EXPECT_EQ(s.limit, 100);
}

TEST_F(MessagesSearchPresenterTest, EnterSendsAtOnceAndOnlyWhileARequestIsDue)
{
    // No text has been set, so no request is due and there is nothing to bring forward.
    presenter_->forceSearch();
    EXPECT_TRUE(messages_->searches.empty());
    presenter_->setSearchText("hey");
    advance(100);
    presenter_->forceSearch();
    ASSERT_EQ(messages_->searches.size(), 1u);
    // The forced request replaces the delayed one: 2000 ms is longer than the 1250 ms after which
    // the other tests find a request, yet no second one follows.
    advance(2000);
    EXPECT_EQ(messages_->searches.size(), 1u);
}

TEST_F(MessagesSearchPresenterTest, ResultsShowNewestFirstUnderAPluralHeader)
{
    QSignalSpy header(presenter_.get(), &MessagesSearchPresenter::headerTextChanged);
    EXPECT_EQ(presenter_->headerText(), "Messages search");
    presenter_->setSearchText("a");
    advance(1250);
    // The rows are the answer reversed, not sorted by id: {1, 2, 3} is shown as 3, 2, 1, and a
    // later test answers {2, 1} and finds message 1 on top.
    answer(0, {1, 2, 3});
    EXPECT_EQ(rows(), (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(presenter_->headerText(), "Found 3 messages");

    // A removal in the chat updates the count; another chat's does not.
    emit messages_->messagesRemoved(6, {2});
    EXPECT_EQ(rows(), (QList<qint64>{3, 2, 1}));
    // Id 9 is not among the rows, so it must not lower the count: three rows less message 2 leaves
    // two.
    emit messages_->messagesRemoved(5, {2, 9});
    EXPECT_EQ(rows(), (QList<qint64>{3, 1}));
    EXPECT_EQ(presenter_->headerText(), "Found 2 messages");

    presenter_->setSearchText("ab");
    advance(1250);
    // An empty answer is still a result, so the header says 0 instead of going back to its title.
    answer(1, {});
    EXPECT_EQ(presenter_->headerText(), "Found 0 messages");
    // A lower bound, for the headers with 3, 2 and 0; further changes in between do not fail the
    // test.
    EXPECT_GE(header.count(), 3);
}

TEST_F(MessagesSearchPresenterTest, ClearingIsImmediateAndALateAnswerShowsNothing)
{
    presenter_->setSearchText("old");
    advance(1250);
    ASSERT_EQ(messages_->searches.size(), 1u);
    presenter_->setSearchText(QString());
    EXPECT_EQ(presenter_->headerText(), "Messages search");
    // The request for "old" had already gone out, so it cannot be recalled; its answer has to be
    // dropped on arrival because the text is empty now.
    answer(0, {4});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->headerText(), "Messages search");
    // Clearing must not leave a delayed request behind for the empty text.
    advance(2000);
    EXPECT_EQ(messages_->searches.size(), 1u);

    // Nor does an answer for the chat left.
    presenter_->setSearchText("new");
    advance(1250);
    // The request left for chat 5 and its answer names chat 5, while the presenter is on chat 6 by
    // then.
    presenter_->setChatId(6);
    answer(1, {4});
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(MessagesSearchPresenterTest, StartingOnAnotherChatClosesTheFormerSearch)
{
    QStringList order;
    // Declared after order, so it is destroyed first and cuts the connections before the list the
    // lambdas write to is gone.
    QObject context;
    QObject::connect(presenter_.get(), &MessagesSearchPresenter::chatIdChanged, &context, [&] { order << "chatId"; });
    QObject::connect(presenter_.get(), &MessagesSearchPresenter::searchClosed, &context, [&] { order << "closed"; });
    QObject::connect(presenter_.get(), &MessagesSearchPresenter::searchStarted, &context, [&] { order << "started"; });
    // SetUp has already started chat 5, so starting it again changes no chat and closes nothing.
    presenter_->startSearch(5);
    EXPECT_EQ(order, QStringList{"started"});
    order.clear();
    // The chat id changes before the former search is reported closed, so a listener to
    // searchClosed already reads the new chat.
    presenter_->startSearch(7);
    EXPECT_EQ(order, (QStringList{"chatId", "closed", "started"}));
    EXPECT_EQ(presenter_->chatId(), 7);

    // The reset of a new search leaves the header at its title.
    presenter_->setSearchText("x");
    advance(1250);
    answer(0, {1});
    presenter_->startSearch(7);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(presenter_->headerText(), "Messages search");
    EXPECT_EQ(presenter_->searchText(), QString());
}

TEST_F(MessagesSearchPresenterTest, RowsShowTheEntryAndTheSenderOnceLoaded)
{
    // Only contact 30 is loaded; sender 31 stays unknown, which gives one row with a name and one
    // without.
    bed_.contact(30, "Sender");
    cache(1, 30, "hello there");
    cache(2, 31, "from a stranger");
    presenter_->setSearchText("he");
    advance(1250);
    answer(0, {2, 1});
    QAbstractItemModel* model = presenter_->searchResultModel();
    const QModelIndex first = model->index(0, 0);
    EXPECT_EQ(model->data(first, ChatMessageListSearchModel::NameRole).toString(), "Sender");
    EXPECT_EQ(model->data(first, ChatMessageListSearchModel::TextRole).toString(), "hello there");
    EXPECT_EQ(model->data(first, ChatMessageListSearchModel::DateRole).toDate(), QDate(2026, 3, 4));
    EXPECT_EQ(model->roleNames().value(ChatMessageListSearchModel::TextRole), "text");

    // An unloaded sender: empty until the contact is there.
    const QModelIndex second = model->index(1, 0);
    EXPECT_FALSE(model->data(second, ChatMessageListSearchModel::NameRole).isValid());
    // Pairs of sender and message: the row without a name has message 2 waiting for contact 31,
    // and the known sender 30 adds no entry.
    EXPECT_EQ(messages_->contactWaiters, (QList<QPair<qint64, qint64>>{{31, 2}}));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // A change of message 2 must refresh its own row, 1, and send just one signal.
    emit messages_->messageChanged(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
}

}  // namespace
