// The call history model over a recording call repository whose answers come
// from real threads, as the core's do, and the real chat repository.

#include "models/calllistmodel.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/contactmodeltestbed.h"
#include "support/desktop/fakecallrepository.h"
#include "support/desktop/waituntil.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A token whose answer is settled at construction, so that answerRecord can deliver a record as
// either cancelled or still wanted.
class FixedCallToken : public CoreApi::CancellationToken
{
public:
    explicit FixedCallToken(bool cancelled)
        : cancelled_(cancelled)
    {
    }
    bool isCancelled() const override { return cancelled_; }

private:
    const bool cancelled_;
};

using Paths = QList<CoreApi::ListRecordIndexPath>;

// Puts the row into both middle fields and the record's id last: callPathAt(1, 2) is {0, 1, 1, 2},
// record 2 at row 1.
CoreApi::ListRecordIndexPath callPathAt(qint64 row, qint64 id)
{
    return CoreApi::ListRecordIndexPath{0, row, row, id};
}

// Fixture that plays the core. The fake repository keeps each request with its listener, the
// helpers answer from a thread that is joined before they return, and settle() then delivers what
// the model posted to the GUI thread. A test can therefore line up several answers and notices
// before the model sees the first. Requests are addressed by their index in lists, where 0 is the
// one made when the model was built.
class CallListModelTest : public ::testing::Test
{
protected:
    static constexpr qint64 kChat = 31;

    void SetUp() override
    {
        ASSERT_TRUE(bed_.setUp());
        chats_ = new ChatRepository(bed_.test.service);
        ASSERT_TRUE(ServiceRegistry::instance().add<ChatRepository>(chats_));
        calls_ = new FakeCallRepository;
        ASSERT_TRUE(ServiceRegistry::instance().add<ICallRepository>(calls_));
        // A loaded chat named Carol, for rows whose record carries kChat to take their caller's
        // name from.
        chat_ = chats_->getChatById(kChat);
        chat_->setName(QStringLiteral("Carol"));
        chat_->setLoaded();
        // Built only after both repositories are registered, because the model asks for its first
        // list on construction.
        model_ = std::make_unique<CallListModel>();
        // Every row change must happen on the GUI thread.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model_.get(), signal, [this] { offThread_ |= QThread::currentThread() != qApp->thread(); });
        // Connected with a plain lambda and no context object, so it runs on whichever thread
        // emits the signal; that is what makes the thread check work.
        QObject::connect(model_.get(), &QAbstractItemModel::dataChanged,
                         [this] { offThread_ |= QThread::currentThread() != qApp->thread(); });
    }
    void TearDown() override
    {
        // Checked for every test of the fixture, before the model is taken apart.
        EXPECT_FALSE(offThread_);
        // The model and the chat reference go first, then the deletions they deferred are run, and
        // only then are the repositories removed, so that nothing outlives what it came from.
        model_.reset();
        chat_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceRegistry::instance().remove<ICallRepository>();
        ServiceRegistry::instance().remove<ChatRepository>();
        bed_.tearDown();
    }

    // The core hands a request its view model on a thread of its own.
    std::shared_ptr<FakeCallHistoryViewModel> answerList(size_t request, QList<qint64> ids)
    {
        auto viewModel = std::make_shared<FakeCallHistoryViewModel>(std::move(ids));
        // at() throws for a request that was never made, instead of reading past the end.
        const auto listener = calls_->lists.at(request).listener;
        // The join means the listener has returned, not that the rows are in: they appear after
        // settle().
        std::thread([listener, viewModel] { listener->onRecordListDataViewModel(viewModel); }).join();
        return viewModel;
    }
    void answerRecord(qint64 id, bool incoming, int result, bool cancelled = false, qint64 chatId = kChat)
    {
        CoreApi::CallRecordEntity record;
        record.id = id;
        record.chatId = chatId;
        record.isIncoming = incoming;
        record.callResult = result;
        record.duration = 4200;
        record.dateTime = QDateTime::fromSecsSinceEpoch(1700000000);
        std::shared_ptr<CoreApi::GetCallRecordListener> listener;
        // No break: if an id was asked for more than once, the listener of its latest request is
        // used.
        for (const auto& request : calls_->data)
            if (request.first == id)
                listener = request.second;
        ASSERT_TRUE(listener) << id;
        const auto token = std::make_shared<FixedCallToken>(cancelled);
        // The listener is copied into the thread and stays in the fake's list, so the same request
        // can be answered again, as is done first with a cancelled token and then with a valid
        // one.
        std::thread([listener, record, token] { listener->onCallRecordData(record, token); }).join();
    }
    template <class Call>
    void fromCore(const std::shared_ptr<FakeCallHistoryViewModel>& viewModel, Call call)
    {
        // The listener exists only once the model has accepted this list, so settle() must have
        // run after answerList.
        const auto listener = viewModel->listener();
        ASSERT_TRUE(listener);
        std::thread([listener, call] { call(*listener); }).join();
    }
    static void settle() { QCoreApplication::sendPostedEvents(); }

    QList<qint64> coreIds() const
    {
        QList<qint64> ids;
        // Reads the ids through data(), as a view would, so the order checked is the one shown.
        for (int row = 0; row < model_->rowCount(); ++row)
            ids.append(model_->data(model_->index(row), int(CallListModel::Role::CoreId)).value<Int64>());
        return ids;
    }
    QVariant role(int row, CallListModel::Role which) const { return model_->data(model_->index(row), int(which)); }

    ContactModelTestBed bed_;
    ChatRepository* chats_ = nullptr;
    FakeCallRepository* calls_ = nullptr;
    QSharedPointer<Chat> chat_;
    std::unique_ptr<CallListModel> model_;
    bool offThread_ = false;
};

TEST_F(CallListModelTest, RequestsFollowTheFilterAndTheScrolling)
{
    EXPECT_EQ(model_->fetchPortion(), 50);
    // Building the model was enough to send this request. It carries no view model, which marks a
    // new list; a request for more rows carries the list it continues.
    ASSERT_EQ(calls_->lists.size(), 1u);
    EXPECT_EQ(calls_->lists[0].filter, QString());
    EXPECT_EQ(calls_->lists[0].count, 50);
    EXPECT_FALSE(calls_->lists[0].viewModel);

    model_->fetchMore();
    EXPECT_EQ(calls_->lists.size(), 1u) << "no list yet";

    QSignalSpy count(model_.get(), &CallListModel::countChanged);
    const auto first = answerList(0, {1, 2, 3});
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(first->listenerSets(), 1);

    model_->fetchMore();
    ASSERT_EQ(calls_->lists.size(), 2u);
    EXPECT_EQ(calls_->lists[1].filter, QString());
    EXPECT_EQ(calls_->lists[1].count, 50);
    EXPECT_EQ(calls_->lists[1].viewModel, first);
    // The paths say rows 0 and 1, yet 4 and 5 are expected behind the three rows present: a range
    // is the next portion of the list and is appended, unlike a single recordInserted, whose row
    // counts.
    fromCore(first, [](CoreApi::RecordListDataListener& l) { l.recordRangeInserted({callPathAt(0, 4), callPathAt(1, 5)}); });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 2, 3, 4, 5}));

    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // The old rows go at once, without waiting for the answer, and in a single removal.
    model_->setFilter(QStringLiteral("car"));
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_EQ(removed.count(), 1) << "all rows at once";
    ASSERT_EQ(calls_->lists.size(), 3u);
    EXPECT_EQ(calls_->lists[2].filter, QStringLiteral("car"));
    EXPECT_FALSE(calls_->lists[2].viewModel);
    // The same text again is no change and must not send a request.
    model_->setFilter(QStringLiteral("car"));
    EXPECT_EQ(calls_->lists.size(), 3u);
    model_->fetchMore();
    EXPECT_EQ(calls_->lists.size(), 3u) << "the new list has not arrived";

    // Emptying the filter is a change like any other and asks for a new list.
    model_->setFilter(QString());
    ASSERT_EQ(calls_->lists.size(), 4u);
    EXPECT_EQ(calls_->lists[3].filter, QString());
}

TEST_F(CallListModelTest, RowsShowTheirRecordsOnceTheDataArrive)
{
    answerList(0, {1, 2});
    settle();
    ASSERT_EQ(model_->rowCount(), 2);
    // Until its record arrives a row has only its id. The state is then 357, the same as for an
    // incoming call with result 0, and the other roles give empty values.
    EXPECT_EQ(role(0, CallListModel::Role::State).toInt(), 357);
    EXPECT_EQ(role(0, CallListModel::Role::Duration).toInt(), 0);
    EXPECT_FALSE(role(0, CallListModel::Role::DateTime).toDateTime().isValid());
    EXPECT_EQ(qint64(role(0, CallListModel::Role::ChatId).value<Int64>()), 0);
    EXPECT_EQ(role(0, CallListModel::Role::CallerName).toString(), QString());
    EXPECT_EQ(role(0, CallListModel::Role::CallerAvatarUrl).toUrl(), QUrl());
    // Invalid and RoleCount are members of the enum but carry no data.
    EXPECT_FALSE(role(0, CallListModel::Role::Invalid).isValid());
    EXPECT_FALSE(role(0, CallListModel::Role::RoleCount).isValid());
    // With two rows, index(2) is an invalid index and must give an invalid value.
    EXPECT_FALSE(model_->data(model_->index(2), int(CallListModel::Role::CoreId)).isValid());

    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // A cancelled answer is dropped whole: no dataChanged, and the state stays 357 instead of
    // becoming 361.
    answerRecord(2, false, 3, /*cancelled*/ true);
    settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(role(1, CallListModel::Role::State).toInt(), 357);

    answerRecord(2, false, 3);
    settle();
    ASSERT_EQ(changed.count(), 1);
    // The record is matched to its row by id: record 2 is in row 1, and row 0 is not announced.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(role(1, CallListModel::Role::State).toInt(), 361);
    EXPECT_EQ(role(1, CallListModel::Role::Duration).toInt(), 4200);
    EXPECT_EQ(role(1, CallListModel::Role::DateTime).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
    EXPECT_EQ(qint64(role(1, CallListModel::Role::ChatId).value<Int64>()), kChat);
    EXPECT_EQ(role(1, CallListModel::Role::CallerName).toString(), QStringLiteral("Carol"));

    const auto names = model_->roleNames();
    // The numbers are pinned with the names: 258 is Qt::UserRole (256) plus 2.
    EXPECT_EQ(names.value(258), QByteArray("coreId"));
    EXPECT_EQ(names.value(262), QByteArray("state"));
    EXPECT_EQ(names.value(264), QByteArray("duration"));
    // One name for each of the seven roles read above; Invalid and RoleCount are not among them.
    EXPECT_EQ(names.size(), 7);
}

TEST_F(CallListModelTest, StateTableByDirectionAndResult)
{
    struct Case
    {
        bool incoming;
        int result;
        int state;
    };
    // The direction matters as much as the result: result 3 is 358 for an incoming call and 361
    // for an outgoing one. Results can also share a state: 3 and 5 when incoming, 0 and 5 when
    // outgoing.
    const Case cases[] = {{true, 0, 357}, {true, 3, 358}, {true, 5, 358}, {true, 4, 359}, {true, 1, 359},
                          {false, 1, 360}, {false, 3, 361}, {false, 0, 362}, {false, 5, 362}};
    for (const Case& c : cases)
        EXPECT_EQ(CallListModel::stateOf(c.incoming, c.result), c.state) << c.incoming << " " << c.result;
}

TEST_F(CallListModelTest, NoticesOutsideTheRowsAndDataForGoneRowsChangeNothing)
{
    const auto viewModel = answerList(0, {1, 2, 3});
    settle();
    QSignalSpy count(model_.get(), &CallListModel::countChanged);
    fromCore(viewModel, [](CoreApi::RecordListDataListener& l) {
        // The rows are 0 to 2, so 3 is just past the end and -1 just before the start; both
        // notices must be ignored.
        l.recordDeleted(callPathAt(3, 9));
        l.recordDeleted(callPathAt(-1, 9));
    });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(count.count(), 0);

    model_->deleteRecord(Int64(2));
    EXPECT_EQ(calls_->calls, (QList<QPair<QString, qint64>>{{"deleteRecord", 2}}));
    EXPECT_EQ(model_->rowCount(), 3) << "the row waits for the core's notice";
    fromCore(viewModel, [](CoreApi::RecordListDataListener& l) { l.recordDeleted(callPathAt(1, 2)); });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 3}));
    EXPECT_EQ(count.count(), 1);

    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // The fake still holds the request made for record 2, so its data can arrive after its row is
    // gone. It must not land on the row that moved up.
    answerRecord(2, true, 0);
    settle();
    EXPECT_EQ(changed.count(), 0);

    // New records: any row up to the count is honoured, others go on top.
    fromCore(viewModel, [](CoreApi::RecordListDataListener& l) {
        // Starting from {1, 3}: 10 at row 0 gives {10, 1, 3}; 11 at row 3, equal to the count,
        // goes to the end; 12 at row 9 is beyond the four rows and goes on top, giving {12, 10, 1,
        // 3, 11}. The change notice for record 10 then leaves the order alone.
        l.recordInserted(callPathAt(0, 10));
        l.recordInserted(callPathAt(3, 11));
        l.recordInserted(callPathAt(9, 12));
        l.recordChanged(callPathAt(0, 10));
    });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{12, 10, 1, 3, 11}));

    model_->clearHistory();
    ASSERT_EQ(calls_->historyDeletions.size(), 1u);
    // The deletion is sent with the view model of the list on show.
    EXPECT_EQ(calls_->historyDeletions[0], viewModel);

    // A reload starts a new unfiltered list and says the rows are gone.
    count.clear();
    fromCore(viewModel, [](CoreApi::RecordListDataListener& l) { l.reloadList(); });
    settle();
    EXPECT_EQ(model_->rowCount(), 0);
    // The count must be announced here, before the new list is answered, or a view would go on
    // showing the old number.
    EXPECT_EQ(count.count(), 1);
    ASSERT_EQ(calls_->lists.size(), 2u);
    EXPECT_FALSE(calls_->lists[1].viewModel);
}

// The dialog's "Clear history" clears its search first: the rows go and a new
// list is asked for. A clear confirmed before it comes must still remove the
// history, through that list (the core drops a request without one).
TEST_F(CallListModelTest, AClearAskedForWhileANewListIsOnItsWayGoesToThatList)
{
    answerList(0, {1, 2});
    settle();
    // Request 1 is for "a" and request 2 for "al". The second replaces the first, so the clear
    // that follows belongs to request 2.
    model_->setFilter(QStringLiteral("a"));
    model_->setFilter(QStringLiteral("al"));
    model_->clearHistory();
    EXPECT_TRUE(calls_->historyDeletions.empty());
    // The replaced request's answer does not take it.
    answerList(1, {2});
    settle();
    EXPECT_TRUE(calls_->historyDeletions.empty());
    // Taken before the answer, so that a request for the data of record 2 or 5 would show as
    // growth.
    const size_t recordRequests = calls_->data.size();
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    const auto latest = answerList(2, {2, 5});
    settle();
    ASSERT_EQ(calls_->historyDeletions.size(), 1u);
    EXPECT_EQ(calls_->historyDeletions[0], latest);
    // The rows being cleared are not shown again, nor asked for.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_EQ(calls_->data.size(), recordRequests);
    // The core's notice that they are gone brings the new list.
    fromCore(latest, [](CoreApi::RecordListDataListener& l) { l.reloadList(); });
    settle();
    // Requests so far: 0 at construction, 1 and 2 for the searches, 3 for the reload.
    ASSERT_EQ(calls_->lists.size(), 4u);
    EXPECT_FALSE(calls_->lists[3].viewModel);
    answerList(3, {});
    settle();
    EXPECT_EQ(model_->rowCount(), 0);
    // Once: the list after it is only shown.
    model_->setFilter(QString());
    // The waiting clear was used up by request 2. If it were still pending, this list would be
    // deleted as well and its two rows never shown.
    answerList(4, {1, 2});
    settle();
    EXPECT_EQ(calls_->historyDeletions.size(), 1u);
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 2}));

    // A search that found nothing: the history it hid goes all the same.
    model_->setFilter(QStringLiteral("zzz"));
    model_->clearHistory();
    // An empty answer is still a list, so the clear can go with it.
    const auto none = answerList(5, {});
    settle();
    ASSERT_EQ(calls_->historyDeletions.size(), 2u);
    EXPECT_EQ(calls_->historyDeletions[1], none);
}

// A clear waits only for the list on its way when it is asked for. Should
// the core never answer that request, a list asked for much later (calls
// made since in it) must not delete the history.
TEST_F(CallListModelTest, AWaitingClearGoesOnlyWithTheRequestItWaitedFor)
{
    answerList(0, {1, 2});
    settle();
    model_->setFilter(QStringLiteral("a"));
    model_->clearHistory();
    // Request 1 is never answered; a search typed later asks anew.
    model_->setFilter(QStringLiteral("al"));
    // Request 2 replaced the one the clear was waiting for, so the clear lapses and these rows are
    // shown like any others.
    const auto later = answerList(2, {1, 2, 3});
    settle();
    EXPECT_TRUE(calls_->historyDeletions.empty());
    EXPECT_EQ(coreIds(), (QList<qint64>{1, 2, 3}));

    // The core answered with no list, and nothing more is on its way: the
    // clear asks for a list of its own and goes with it.
    model_->setFilter(QString());
    const auto listener = calls_->lists.at(3).listener;
    // A null view model ends request 3 without a list, so afterwards the model has neither a list
    // nor a request under way.
    std::thread([listener] { listener->onRecordListDataViewModel(nullptr); }).join();
    settle();
    EXPECT_EQ(model_->rowCount(), 0);
    model_->clearHistory();
    ASSERT_EQ(calls_->lists.size(), 5u);
    EXPECT_EQ(calls_->lists[4].filter, QString());
    EXPECT_FALSE(calls_->lists[4].viewModel);
    // Nothing is deleted yet: the clear now waits for request 4, just made for it.
    EXPECT_TRUE(calls_->historyDeletions.empty());
    const auto own = answerList(4, {1, 2, 3});
    settle();
    ASSERT_EQ(calls_->historyDeletions.size(), 1u);
    EXPECT_EQ(calls_->historyDeletions[0], own);
    // The three rows of this answer are the ones being cleared, so they are not shown.
    EXPECT_EQ(model_->rowCount(), 0);
}

// The core adds every new call to a search's list, matching or not: the
// search is asked again, and what it found stays shown until the answer.
TEST_F(CallListModelTest, ACallDuringASearchIsListedOnlyWhenTheSearchFindsIt)
{
    answerList(0, {1});
    settle();
    struct Case
    {
        QString filter;
        QList<qint64> found;
        QList<qint64> foundAgain;
    };
    // A search that finds nothing, one that the new call 7 does not match, and one that it does:
    // "bo" shows {2} at first and {7, 2} after asking again.
    const Case cases[] = {{QStringLiteral("zzz"), {}, {}}, {QStringLiteral("car"), {1}, {1}},
                          {QStringLiteral("bo"), {2}, {7, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.filter));
        model_->setFilter(c.filter);
        // The latest request is the one setFilter has just made; its index differs from case to
        // case.
        const auto result = answerList(calls_->lists.size() - 1, c.found);
        settle();
        ASSERT_EQ(result->listenerSets(), 1);
        // Index of the next request, the one the notice should cause.
        const size_t asked = calls_->lists.size();
        fromCore(result, [](CoreApi::RecordListDataListener& l) { l.recordInserted(callPathAt(0, 7)); });
        settle();
        // Call 7 was announced at row 0 but is not inserted: until the search answers, it is not
        // known whether it matches.
        EXPECT_EQ(coreIds(), c.found);
        ASSERT_EQ(calls_->lists.size(), asked + 1);
        EXPECT_EQ(calls_->lists[asked].filter, c.filter);
        // Asked as a new list, not as a continuation of the present one, since the new call may
        // belong on top.
        EXPECT_FALSE(calls_->lists[asked].viewModel);
        answerList(asked, c.foundAgain);
        settle();
        EXPECT_EQ(coreIds(), c.foundAgain);
    }
}

// An empty history, or one just cleared: the call made next must show.
TEST_F(CallListModelTest, AnEmptyListHearsOfTheNextCall)
{
    QSignalSpy count(model_.get(), &CallListModel::countChanged);
    const auto viewModel = answerList(0, {});
    settle();
    EXPECT_EQ(model_->rowCount(), 0);
    // The arrival of a list is announced even when the count stays 0, so a view can tell an empty
    // history from one still loading.
    EXPECT_EQ(count.count(), 1);
    // The listener must be set on an empty list too, or the notice of the first call would have
    // nowhere to go.
    ASSERT_EQ(viewModel->listenerSets(), 1);
    fromCore(viewModel, [](CoreApi::RecordListDataListener& l) { l.recordInserted(callPathAt(0, 7)); });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{7}));
    EXPECT_EQ(count.count(), 2);
    model_->fetchMore();
    // The empty answer still left a list to continue, so fetchMore may ask for more.
    EXPECT_EQ(calls_->lists.size(), 2u);
}

TEST_F(CallListModelTest, OnlyTheLatestListCounts)
{
    model_->setFilter(QStringLiteral("a"));
    model_->setFilter(QStringLiteral("al"));
    ASSERT_EQ(calls_->lists.size(), 3u);
    // The answers come back in the wrong order, the first list's last of all.
    const auto second = answerList(2, {20, 21});
    const auto first = answerList(1, {10, 11, 12});
    // All three answers are posted before settle(), so the model has to tell them apart when they
    // are delivered, not by the order in which they come.
    const auto initial = answerList(0, {1});
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{20, 21}));
    // A list that lost never gets a listener, so it cannot send notices either.
    EXPECT_EQ(first->listenerSets(), 0);
    EXPECT_EQ(initial->listenerSets(), 0);
    model_->fetchMore();
    ASSERT_EQ(calls_->lists.size(), 4u);
    // The next portion continues the list of the latest request, not the one that arrived last.
    EXPECT_EQ(calls_->lists[3].viewModel, second);

    // A replaced list's notices, queued or late, leave the new rows alone.
    model_->setFilter(QStringLiteral("b"));
    const auto third = answerList(4, {30});
    // The replaced list still has its listener, and this notice is queued behind the new list's
    // answer. Were it taken, 99 would appear above 30.
    fromCore(second, [](CoreApi::RecordListDataListener& l) { l.recordInserted(callPathAt(0, 99)); });
    settle();
    EXPECT_EQ(coreIds(), (QList<qint64>{30}));
}

TEST_F(CallListModelTest, CallbacksAreReleasedOnTheGuiThread)
{
    // Both flags are declared outside the block, because the handler that writes them runs after
    // the block has ended.
    std::atomic<bool> destroyedOffThread{false};
    bool destroyed = false;
    {
        auto callback = CallRecordCallback::create();
        QObject::connect(callback.get(), &QObject::destroyed,
                         [&] {
                             destroyed = true;
                             destroyedOffThread = QThread::currentThread() != qApp->thread();
                         });
        // The core drops the last reference on its own thread.
        std::thread([held = std::move(callback)]() mutable { held.reset(); }).join();
    }
    // Dropping the last reference may only post the deletion; the object must still be alive here.
    EXPECT_FALSE(destroyed);
    // No event loop is running, so deferred deletions have to be asked for by their event type; a
    // plain sendPostedEvents() would leave them waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(destroyedOffThread);
}

// Uses no fixture, so no call repository is registered.
TEST(CallListModelWithoutRepository, WarnsAndRequestsNothing)
{
    // Capturing starts before the model is built, because building it already asks for a list and
    // can warn.
    LogCapture warnings("app.callListModel", QtWarningMsg);
    CallListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.fetchMore();
    model.deleteRecord(Int64(1));
    EXPECT_EQ(model.fetchPortion(), 50);
    const QStringList lines = warnings.lines();
    // Construction, fetchMore and deleteRecord together give two warnings: one for fetching and
    // one for the deletion. Asking for more without a list does not add another.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("fetch Call repository is not available!"));
    EXPECT_EQ(lines.at(1), QStringLiteral("deleteRecord Call repository is not available!"));
}

}  // namespace
