/*
 * Drives the message model with a fake repository that records each fetch, so a test decides when
 * the answer comes, what it holds and whether it is the awaited one. The expected rows are short
 * strings: a number is a message id, D with a number is the Date row of that day of the month, and
 * U is the unread sign. Opening a chat asks for a first window, later pages extend it at either
 * end, and signals for added or removed messages change it in between. The flags in an answer say
 * whether there are older and newer messages to fetch, and much of the behaviour tested here
 * depends on the newer one.
 */
#include <gmock/gmock.h>

#include "chatmessagemodelfixture.h"

#include "models/chatmessagemodel.h"
#include "models/messageentrytypes.h"
#include "serviceregistry.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <ctime>
#include <memory>

using CoreApi::APIResult;
using CoreApi::RelativeMessageType;

namespace {

using namespace chatmessagemodeltest;

// Zero and negative portions are stored as they are, without clamping. Setting the current value 5
// again is silent, so the three signals belong to 0, -3 and 50.
TEST(ExtendedListModel, PortionStartsAtFiveAndSignalsOnlyChanges)
{
    ChatMessageModel model;
    EXPECT_EQ(model.fetchPortion(), 5);
    EXPECT_EQ(model.prefetchPortion(), 1);
    QSignalSpy portion(&model, &ExtendedListModel::fetchPortionChanged);
    model.setFetchPortion(5);
    EXPECT_EQ(portion.count(), 0);
    for (const int value : {0, -3, 50}) {
        model.setFetchPortion(value);
        EXPECT_EQ(model.fetchPortion(), value);
    }
    ASSERT_EQ(portion.count(), 3);
    EXPECT_EQ(portion.at(1).at(0).toInt(), -3);
    // A later portion leaves the prefetch portion as it was made.
    EXPECT_EQ(model.prefetchPortion(), 1);
    EXPECT_EQ(model.property("fetchPortion").toInt(), 50);
}

// Chat 42 asked for as it opens at a portion of 50: half a portion before
// its first unread message.
void expectOpeningWindow(const FakeFetchMessageRepository::FetchRequest& fetch)
{
    // The reference id is 0 because the model does not know the first unread message; the answer
    // names it. The offset is half of the portion, -(50 / 2) = -25.
    EXPECT_EQ(fetch.chatId, 42);
    EXPECT_EQ(fetch.options.relativeMessage, RelativeMessageType::FirstUnreadMessage);
    EXPECT_EQ(fetch.options.count, 50);
    EXPECT_EQ(fetch.options.offset, -25);
    EXPECT_EQ(fetch.options.referenceMessageId, 0);
}

// Messages 1 to 3 are on one day, 4 and 5 on the next, and 4 is the first unread one. The unread
// sign goes directly above message 4 and below that day's Date row.
TEST_F(ChatMessageModelTest, OpeningAsksForTheWindowAroundTheFirstUnreadAndMarksIt)
{
    for (qint64 id = 1; id <= 5; ++id)
        addMessage(id, timeOn(id <= 3 ? kDay1 : kDay2, int(id)));
    model_->setFetchPortion(50);
    // All three signals write into one list, which fixes their order across signals: the model is
    // busy before it announces the chat, and the new count is out before it stops being busy.
    QStringList order;
    QObject::connect(model_.get(), &ChatMessageModel::countChanged, [&](int count) { order << "count " + QString::number(count); });
    QObject::connect(model_.get(), &ChatMessageModel::busyChanged,
            [&] { order << QStringLiteral("busy ") + (model_->busy() ? "true" : "false"); });
    QObject::connect(model_.get(), &ChatMessageModel::chatIdChanged,
            [&](Int64 id) { order << "chatId " + QString::number(id.value); });
    QSignalSpy center(model_.get(), &ChatMessageModel::centerViewOnMessage);

    model_->setChatId(42);
    ASSERT_EQ(repository_->fetches.size(), 1);
    expectOpeningWindow(repository_->fetches.first());
    EXPECT_TRUE(model_->busy());

    answer({1, 2, 3, 4, 5}, true, false, 4);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2", "3", "D3", "U", "4", "5"}));
    ASSERT_EQ(center.count(), 1);
    EXPECT_EQ(center.first().first().value<Int64>().value, 4);
    // Eight rows are five messages, two Date rows and the unread sign.
    EXPECT_EQ(order, QStringList({"busy true", "chatId 42", "count 8", "busy false"}));
    EXPECT_EQ(model_->property("count").toInt(), 8);
    EXPECT_EQ(model_->property("chatId").value<Int64>().value, 42);
    EXPECT_TRUE(model_->canFetchPrevious());
    EXPECT_FALSE(model_->canFetchNext());

    // A later page leaves the unread sign and the centring alone.
    addMessage(6, timeOn(kDay1, 0));
    // A previous page starts from the oldest message shown and reaches back a whole portion,
    // unlike the half portion of the opening window.
    model_->fetchPrevious();
    EXPECT_EQ(repository_->fetches.last().options.relativeMessage, RelativeMessageType::MessageId);
    EXPECT_EQ(repository_->fetches.last().options.referenceMessageId, 1);
    EXPECT_EQ(repository_->fetches.last().options.offset, -50);
    answer({6}, true, true);
    // Message 6 is older than message 1 in spite of its larger id. It joins the day that is
    // already on top, so the Date row stays first and no second one appears.
    EXPECT_EQ(rows(), QStringList({"D2", "6", "1", "2", "3", "D3", "U", "4", "5"}));
    EXPECT_EQ(center.count(), 1);
    // Only the first window sets the flags; later answers only clear them.
    EXPECT_FALSE(model_->canFetchNext());
}

// Opened while the service is out of reach, the chat shows what is stored;
// a text received then but never stored is only the service's. Once the
// core asks the service again the chat is read again as it opens, the old
// rows shown until the new window takes their place, the text among them.
// A reading answered from the store again, or still awaited, is read again
// at the next word from the core; rows the service answered are not.
TEST_F(ChatMessageModelTest, AWindowReadFromTheStoreIsReadAgainOnceTheServiceIsBack)
{
    for (qint64 id = 1; id <= 3; ++id)
        addMessage(id, timeOn(kDay1, int(id)));
    model_->setFetchPortion(50);
    model_->setChatId(42);
    // The last argument marks the answer as read from the store. Message 2 is missing from it, as
    // a text the store never had.
    answer({1, 3}, true, false, 0, true);
    ASSERT_EQ(rows(), QStringList({"D2", "1", "3"}));
    // The spy starts after the opening, so it counts just the windows that replace the stored one.
    QSignalSpy resets(model_.get(), &QAbstractItemModel::modelReset);

    // The first word leads to a second reading, answered from the store again, so the chat still
    // counts as stale. The second word leads to a third reading that stays unanswered, and the
    // third word to a fourth. That makes 1 + restored requests after each pass, with the old rows
    // in view all the time.
    for (int restored = 1; restored <= 3; ++restored) {
        SCOPED_TRACE(restored);
        emit repository_->onlineMessagesModeRestored();
        ASSERT_EQ(repository_->fetches.size(), 1 + restored);
        expectOpeningWindow(repository_->fetches.last());
        EXPECT_TRUE(model_->busy());
        EXPECT_EQ(rows(), QStringList({"D2", "1", "3"}));
        // The first reading comes from the store again; the second is still
        // awaited at the third word.
        if (restored == 1)
            answer({1, 3}, true, false, 0, true);
    }
    // One reset for the three passes: the answer from the store replaced the rows, while the
    // readings still awaited left them alone.
    EXPECT_EQ(resets.count(), 1);
    answer({1, 2, 3}, true, false);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2", "3"}));
    EXPECT_EQ(resets.count(), 2);
    EXPECT_FALSE(model_->busy());
    EXPECT_EQ(model_->property("count").toInt(), 4);

    // The rows now come from the service, so this word asks for nothing and the number of requests
    // stays at 4.
    emit repository_->onlineMessagesModeRestored();
    EXPECT_EQ(repository_->fetches.size(), 4);

    // Nor a chat whose first window the service answered.
    reset();
    addMessage(1, timeOn(kDay1, 1));
    openWith({1}, true, false);
    emit repository_->onlineMessagesModeRestored();
    EXPECT_EQ(repository_->fetches.size(), 1);
    EXPECT_EQ(rows(), QStringList({"D2", "1"}));
}

// The oldest message is also the first unread one, so the Date row and the unread sign both belong
// above it. The day comes first.
TEST_F(ChatMessageModelTest, UnreadSignOfTheOldestMessageStandsUnderTheFirstDateRow)
{
    addMessage(1, timeOn(kDay1, 1));
    addMessage(2, timeOn(kDay1, 2));
    openWith({1, 2}, false, true, 1);
    EXPECT_EQ(rows(), QStringList({"D2", "U", "1", "2"}));
    EXPECT_FALSE(model_->canFetchPrevious());
    EXPECT_TRUE(model_->canFetchNext());
}

TEST_F(ChatMessageModelTest, AWindowWithoutReferenceHasNoUnreadSignAndCentresNothing)
{
    addMessage(1, timeOn(kDay1, 1));
    QSignalSpy center(model_.get(), &ChatMessageModel::centerViewOnMessage);
    openWith({1}, false, false);
    EXPECT_EQ(rows(), QStringList({"D2", "1"}));
    EXPECT_EQ(center.count(), 0);
}

// A request is open until its own answer arrives. Further fetches in either direction are dropped
// meanwhile, not queued, so three calls leave one new request beside the opening one.
TEST_F(ChatMessageModelTest, OneFetchAtATimeAndOnlyTheAwaitedAnswerCounts)
{
    for (qint64 id = 1; id <= 3; ++id)
        addMessage(id, timeOn(kDay1, int(id)));
    openWith({1, 2}, true, true);

    model_->fetchNext();
    model_->fetchNext();
    model_->fetchPrevious();
    ASSERT_EQ(repository_->fetches.size(), 2);
    // A next page starts one place after the newest message shown, which is 2.
    EXPECT_EQ(repository_->fetches.last().options.offset, 1);
    EXPECT_EQ(repository_->fetches.last().options.referenceMessageId, 2);

    LogCapture warnings("app.messagesModel", QtWarningMsg);
    FakeFetchMessageRepository::FetchRequest& request = repository_->fetches.last();
    // The opening was request 1 and the next page is request 2, so adding 7 makes the 9 that the
    // warning names.
    request.delegate(42, request.options, FetchResult{{3}, true, true}, request.requestId + 7);
    // Another chat's answer goes silently.
    request.delegate(41, request.options, FetchResult{{3}, true, true}, request.requestId);
    settle();
    // Two wrong answers came but one warning is logged: an answer for chat 41 is dropped without a
    // word even though its request id fits.
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains("ignore request 9 (waiting for) 2")) << warnings.lines().first().toStdString();
    EXPECT_TRUE(model_->busy());
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2"}));

    answer({3}, true, false);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2", "3"}));
    EXPECT_FALSE(model_->busy());
}

// Busy goes up and comes down again within setChatId(), which gives two signals. If it stayed up,
// every later fetch would be dropped as a second one.
TEST_F(ChatMessageModelTest, ARefusedFetchDoesNotLeaveTheModelBusy)
{
    addMessage(1, timeOn(kDay1, 1));
    repository_->refuseFetches = true;
    QSignalSpy busy(model_.get(), &ChatMessageModel::busyChanged);
    model_->setChatId(42);
    EXPECT_FALSE(model_->busy());
    EXPECT_EQ(busy.count(), 2);

    repository_->refuseFetches = false;
    // There are no rows to page from yet, so fetchPrevious() asks for the opening window again
    // instead of a page relative to a message.
    model_->fetchPrevious();
    EXPECT_EQ(repository_->fetches.size(), 1);
    EXPECT_EQ(repository_->fetches.first().options.relativeMessage, RelativeMessageType::FirstUnreadMessage);
}

// With no repository registered the failure shows as one critical line, and the model is ready for
// another attempt.
TEST(ChatMessageModelAlone, WithoutRepositoryAFetchIsLoggedAndNotLeftBusy)
{
    ChatMessageModel model;
    LogCapture critical("app.messagesModel", QtCriticalMsg);
    model.setChatId(42);
    EXPECT_FALSE(model.busy());
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().contains("fetch Message repository is not available!"));
    // An empty model gives an invalid index for row 0, and data() must answer that with an invalid
    // variant.
    EXPECT_FALSE(model.data(model.index(0), ChatMessageModel::Type).isValid());
}

TEST_F(ChatMessageModelTest, PortionZeroFetchesNothing)
{
    model_->setFetchPortion(0);
    model_->setChatId(42);
    EXPECT_TRUE(repository_->fetches.isEmpty());
    EXPECT_FALSE(model_->canFetchPrevious());
    EXPECT_FALSE(model_->canFetchNext());
}

// The direction of the request decides the end at which a page is added, not the time of its
// messages. Message 9 has the same time as 10 and 11 and goes above them as a previous page, while
// 12 with that time goes below them as a next page. A day that already has a Date row gets no
// second one.
TEST_F(ChatMessageModelTest, PagesLandWhereTheirRequestPutsThem)
{
    struct Case {
        const char* name;
        QList<QPair<qint64, QDateTime>> page;
        bool previous;
        QStringList rows;
    };
    // The window: day 3 with 10 and 11, both at minute 5.
    const Case cases[] = {
        {"top day's messages under its Date row", {{8, timeOn(kDay2, 1)}, {9, timeOn(kDay2, 2)}}, true,
         {"D3", "8", "9", "10", "11"}},
        {"two older days get a Date row each",
         {{5, timeOn(kDay0, 1)}, {6, timeOn(kDay1, 1)}, {7, timeOn(kDay1, 2)}, {8, timeOn(kDay2, 1)}},
         true,
         {"D1", "5", "D2", "6", "7", "D3", "8", "10", "11"}},
        {"older days only", {{5, timeOn(kDay0, 1)}, {6, timeOn(kDay1, 1)}}, true, {"D1", "5", "D2", "6", "D3", "10", "11"}},
        {"previous page ending at the top message's time", {{9, timeOn(kDay2, 5)}}, true, {"D3", "9", "10", "11"}},
        {"next page starting at the last message's time", {{12, timeOn(kDay2, 5)}}, false, {"D3", "10", "11", "12"}},
        {"next page on a new day", {{12, timeOn(kDay2.addDays(1), 0)}}, false, {"D3", "10", "11", "D4", "12"}},
        // The rows a page repeats are not shown twice.
        {"previous page repeating the window", {{9, timeOn(kDay2, 1)}, {10, timeOn(kDay2, 5)}, {11, timeOn(kDay2, 5)}},
         true, {"D3", "9", "10", "11"}},
        {"next page repeating the last row", {{11, timeOn(kDay2, 5)}, {12, timeOn(kDay2, 6)}}, false,
         {"D3", "10", "11", "12"}},
    };
    for (const Case& c : cases) {
        reset();
        addMessage(10, timeOn(kDay2, 5));
        addMessage(11, timeOn(kDay2, 5));
        openWith({10, 11}, true, true);
        QList<qint64> ids;
        // In the cases with repeated rows this adds 10 or 11 again with the time they already
        // have.
        for (const auto& message : c.page) {
            addMessage(message.first, message.second);
            ids << message.first;
        }
        QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
        c.previous ? model_->fetchPrevious() : model_->fetchNext();
        answer(ids, true, true);
        EXPECT_EQ(rows(), c.rows) << c.name;
        // The count includes the Date rows, so it equals the number of expected strings.
        EXPECT_EQ(model_->property("count").toInt(), c.rows.size()) << c.name;
        // A page may arrive in more than one insertion, for example when it brings older days, so
        // the number is not fixed.
        EXPECT_GE(inserted.count(), 1) << c.name;
    }
}

// A previous page of a window that starts at the chat's first message can be
// that window again: nothing is added.
TEST_F(ChatMessageModelTest, APageOfShownMessagesOnlyAddsNothing)
{
    addMessage(10, timeOn(kDay2, 5));
    addMessage(11, timeOn(kDay2, 6));
    openWith({10, 11}, true, true);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    // The answer is not empty, but both of its messages are already shown. No insertion may be
    // signalled, and the model must still stop being busy.
    model_->fetchPrevious();
    answer({10, 11}, false, true);
    EXPECT_EQ(rows(), QStringList({"D3", "10", "11"}));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_FALSE(model_->property("busy").toBool());
}

// The next page is tried first. When its answer is empty the model goes on by itself with a
// previous page, which starts from message 10 too because that is the only one shown; the offset
// -5 is the default portion.
TEST_F(ChatMessageModelTest, AnEmptyNextPageOfNextOtherwisePreviousFetchesPrevious)
{
    addMessage(10, timeOn(kDay2, 5));
    openWith({10}, true, true);
    model_->fetchNextOtherwisePrevious();
    ASSERT_EQ(repository_->fetches.size(), 2);
    EXPECT_EQ(repository_->fetches.last().options.offset, 1);
    answer({}, true, false);
    ASSERT_EQ(repository_->fetches.size(), 3);
    EXPECT_EQ(repository_->fetches.last().options.offset, -5);
    EXPECT_EQ(repository_->fetches.last().options.referenceMessageId, 10);
    EXPECT_TRUE(model_->busy());

    // Nothing newer to fetch: the flag goes and nothing is asked.
    answer({}, true, false);
    // The change of direction follows an empty answer. Once the flag says that there is nothing
    // newer, the call starts no previous page in its place.
    model_->fetchNextOtherwisePrevious();
    EXPECT_EQ(repository_->fetches.size(), 3);
}

// A Date row must not stay without messages under it. Removing 2 and 3 therefore takes three rows,
// both messages and their D3, and leaves the days on either side.
TEST_F(ChatMessageModelTest, RemovalTakesEmptyDaysWithIt)
{
    struct Case {
        const char* name;
        QList<qint64> removed;
        QStringList rows;
    };
    const Case cases[] = {
        {"only message of a day followed by another", {1}, {"D3", "2", "3", "D4", "4"}},
        {"only message of the newest day", {4}, {"D2", "1", "D3", "2", "3"}},
        {"a message of a day that keeps others", {2}, {"D2", "1", "D3", "3", "D4", "4"}},
        {"a whole middle day", {2, 3}, {"D2", "1", "D4", "4"}},
        {"everything", {1, 2, 3, 4}, {}},
        {"unknown ids", {77}, {"D2", "1", "D3", "2", "3", "D4", "4"}},
    };
    for (const Case& c : cases) {
        reset();
        addMessage(1, timeOn(kDay1, 1));
        addMessage(2, timeOn(kDay2, 1));
        addMessage(3, timeOn(kDay2, 2));
        addMessage(4, timeOn(kDay2.addDays(1), 1));
        openWith({1, 2, 3, 4}, false, false);
        QSignalSpy count(model_.get(), &ChatMessageModel::countChanged);
        QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
        emit repository_->messagesRemoved(41, c.removed);
        // The same ids reported for chat 41 leave all seven rows, four messages and three Date
        // rows.
        EXPECT_EQ(rows().size(), 7) << c.name;
        emit repository_->messagesRemoved(42, c.removed);
        EXPECT_EQ(rows(), c.rows) << c.name;
        // Rows are removed one at a time with a signal for each, so the signals equal the rows
        // lost: two for message 1 with its Date row, seven for everything.
        EXPECT_EQ(removed.count(), 7 - c.rows.size()) << c.name;
        // The count is announced once for the whole batch, and not at all when no row was removed.
        EXPECT_EQ(count.count(), c.rows.size() == 7 ? 0 : 1) << c.name;
    }
}

// While newer messages remain to be fetched, an added one is not shown at the bottom, since that
// would hide the gap between it and the rows above.
TEST_F(ChatMessageModelTest, AddedMessagesWaitForTheNewestPage)
{
    addMessage(1, timeOn(kDay1, 1));
    addMessage(2, timeOn(kDay1, 2));
    openWith({1, 2}, true, true);
    addMessage(3, timeOn(kDay1, 3));
    emit repository_->messageAdded(42, 3);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2"}));

    // With the newest page loaded the message lands at the bottom.
    model_->fetchNext();
    // The empty answer clears the flag for newer messages. Message 3 does not appear by itself
    // then: the early report was not kept, so it is sent again below.
    answer({}, true, false);
    emit repository_->messageAdded(41, 3);
    emit repository_->messageAdded(42, 3);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2", "3"}));
    addMessage(4, timeOn(kDay2, 0));
    emit repository_->messageAdded(42, 4);
    EXPECT_EQ(rows(), QStringList({"D2", "1", "2", "3", "D3", "4"}));
}

// Until the first window is there the model cannot know where an added message belongs, so it
// keeps the reports and decides when the answer comes.
TEST_F(ChatMessageModelTest, MessagesAddedDuringTheFirstFetchAreQueued)
{
    for (qint64 id = 1; id <= 4; ++id)
        addMessage(id, timeOn(kDay1, int(id)));
    addMessage(9, timeOn(kDay2, 1));
    model_->setChatId(42);
    emit repository_->messageAdded(42, 1);
    emit repository_->messageAdded(42, 9);
    emit repository_->messageAdded(42, 4);
    // The newest message of this window is 4. Message 1 is older and 4 is already in it, so of the
    // three queued messages only 9 is added, with a Date row of its own.
    answer({2, 3, 4}, true, false);
    // 1 and 4 are not newer than the window's newest message.
    EXPECT_EQ(rows(), QStringList({"D2", "2", "3", "4", "D3", "9"}));

    reset();
    for (qint64 id = 2; id <= 3; ++id)
        addMessage(id, timeOn(kDay1, int(id)));
    addMessage(9, timeOn(kDay2, 1));
    model_->setChatId(42);
    emit repository_->messageAdded(42, 9);
    // This window says that there are newer messages, so the queued 9 is not put at the bottom,
    // where messages between 3 and 9 could be missing.
    answer({2, 3}, true, true);
    EXPECT_EQ(rows(), QStringList({"D2", "2", "3"}));
}

// An empty window without newer messages still counts as the newest page, so the first message is
// shown at once.
TEST_F(ChatMessageModelTest, TheFirstMessageOfAnEmptyChatIsCounted)
{
    model_->setChatId(42);
    answer({}, false, false);
    EXPECT_EQ(model_->rowCount(), 0);
    addMessage(1, timeOn(kDay1, 1));
    QSignalSpy count(model_.get(), &ChatMessageModel::countChanged);
    emit repository_->messageAdded(42, 1);
    EXPECT_EQ(rows(), QStringList({"D2", "1"}));
    // The Date row and the message are announced together as a count of 2, not as 1 and then 2.
    ASSERT_EQ(count.count(), 1);
    EXPECT_EQ(count.first().first().toInt(), 2);
}

// A jump is a new first window around another message: the rows go as soon as it is requested, and
// an answer to the request it replaced is ignored.
TEST_F(ChatMessageModelTest, JumpsThrowTheWindowAwayAndCentreOnTheTarget)
{
    for (qint64 id = 1; id <= 3; ++id)
        addMessage(id, timeOn(kDay1, int(id)));
    addMessage(50, timeOn(kDay2, 1));
    addMessage(51, timeOn(kDay2, 2));
    model_->setFetchPortion(10);
    openWith({1, 2, 3}, true, true);
    QSignalSpy center(model_.get(), &ChatMessageModel::centerViewOnMessage);

    // A message in the rows is only centred.
    model_->showMessage(2);
    EXPECT_EQ(center.count(), 1);
    EXPECT_EQ(repository_->fetches.size(), 1);
    // One that is not cached is not jumped to.
    model_->showMessage(77);
    // The target's data is missing here, so the window in view is kept and nothing is asked.
    EXPECT_EQ(repository_->fetches.size(), 1);

    // A jump while a page is in flight takes its place.
    model_->fetchNext();
    ASSERT_EQ(repository_->fetches.size(), 2);
    model_->showMessage(51);
    ASSERT_EQ(repository_->fetches.size(), 3);
    const FetchOptions jump = repository_->fetches.last().options;
    EXPECT_EQ(jump.referenceMessageId, 51);
    EXPECT_EQ(jump.relativeMessage, RelativeMessageType::MessageId);
    // Half of the portion of 10 lies before the target, as in the opening window.
    EXPECT_EQ(jump.offset, -5);
    EXPECT_EQ(model_->rowCount(), 0);
    {
        LogCapture warnings("app.messagesModel", QtWarningMsg);
        FakeFetchMessageRepository::FetchRequest& stale = repository_->fetches[1];
        // This is the real answer to the next page asked for before the jump, with its own request
        // id. It comes too late and may only cause a warning.
        stale.delegate(42, stale.options, FetchResult{{50}, true, true}, stale.requestId);
        settle();
        EXPECT_EQ(warnings.lines().size(), 1);
    }
    answer({50, 51}, true, true);
    EXPECT_EQ(rows(), QStringList({"D3", "50", "51"}));
    ASSERT_EQ(center.count(), 2);
    EXPECT_EQ(center.last().first().value<Int64>().value, 51);
    EXPECT_TRUE(model_->canFetchNext());

    model_->showLastMessage();
    EXPECT_EQ(repository_->fetches.last().options.relativeMessage, RelativeMessageType::LastMessage);
    EXPECT_EQ(repository_->fetches.last().options.offset, 0);
    // The answer claims that there are newer messages, but a window asked for by the last message
    // ends the chat, so the flag for a next page stays down.
    answer({3, 50}, true, true);
    EXPECT_EQ(rows(), QStringList({"D2", "3", "D3", "50"}));
    EXPECT_FALSE(model_->canFetchNext());

    // The mention the core resolves becomes the centre.
    model_->showTheNextMention();
    EXPECT_EQ(repository_->fetches.last().options.relativeMessage, RelativeMessageType::FistUnreadMentionMessage);
    EXPECT_EQ(repository_->fetches.last().options.offset, -5);
    // The model asks without knowing which message holds the mention. The reference 3 in the
    // answer tells it where to centre.
    answer({2, 3}, true, true, 3);
    EXPECT_EQ(rows(), QStringList({"D2", "2", "3"}));
    EXPECT_EQ(center.last().first().value<Int64>().value, 3);
}

// Zero means no chat, so there is no signal, no request and no page to fetch.
TEST_F(ChatMessageModelTest, SettingChatIdZeroChangesNothing)
{
    QSignalSpy chat(model_.get(), &ChatMessageModel::chatIdChanged);
    model_->setChatId(0);
    EXPECT_EQ(chat.count(), 0);
    EXPECT_TRUE(repository_->fetches.isEmpty());
    EXPECT_FALSE(model_->canFetchPrevious());
}

}  // namespace

// Messages are put under the day they were written on where the user is: in
// Tokyo a message written at 20:00 UTC belongs to the next day, in New York
// one written at 02:00 UTC to the day before, whatever zone the time came in.
TEST_F(ChatMessageModelTest, DaysAreTheUsersOwnWhicheverZoneTheTimesCameIn)
{
    // The zones are POSIX strings, in which the sign is the reverse of the usual one: JST-9 is
    // nine hours ahead of UTC and EST5 is five hours behind it.
    struct Case {
        const char* zone;
        QStringList rows;
        int firstDay;  // the Date role of the first row
    };
    // The messages are written at 02:00 and 20:00 UTC on the first day and at 12:00 UTC on the
    // second. In JST-9 that is 11:00 on day 1, then 05:00 and 21:00 on day 2. In EST5 it is 21:00
    // on day 30, 15:00 on day 1 and 07:00 on day 2.
    const Case cases[] = {
        {"JST-9", {"D1", "1", "D2", "2", "3"}, 1},
        {"EST5", {"D30", "1", "D1", "2", "D2", "3"}, 30},
        {"UTC0", {"D1", "1", "2", "D2", "3"}, 1},
    };
    // TZ belongs to the whole process, so the old value has to come back after the loop or the
    // following tests would run in the last zone.
    const QByteArray saved = qgetenv("TZ");
    // An unset variable reads as an empty array, and this flag keeps the two apart when the old
    // state is put back.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const Case& c : cases) {
        qputenv("TZ", c.zone);
        // The C library takes over a changed TZ when tzset() is called.
        tzset();
        reset();
        addMessage(1, QDateTime(kDay0, QTime(2, 0), Qt::UTC));
        addMessage(2, QDateTime(kDay0, QTime(20, 0), Qt::UTC));
        // The same moment as a time of this zone, as the storage reads it.
        addMessage(3, QDateTime(kDay1, QTime(12, 0), Qt::UTC).toLocalTime());
        openWith({1, 2, 3}, false, false);
        EXPECT_EQ(rows(), c.rows) << c.zone;
        // Row 0 is the Date row and row 1 the first message under it. Both must give the same day,
        // in the user's zone and not in UTC.
        EXPECT_EQ(model_->data(model_->index(0), ChatMessageModel::Date).toDate().day(), c.firstDay) << c.zone;
        EXPECT_EQ(model_->data(model_->index(1), ChatMessageModel::Date).toDate().day(), c.firstDay) << c.zone;
    }
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    // Restoring the variable is not enough; the C library has to read it again here too.
    tzset();
}
