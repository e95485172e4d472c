#include "chatmessagemodelfixture.h"

#include "models/chatmessagemodel.h"

#include <QSignalSpy>

#include <algorithm>
#include <vector>

using CoreApi::RelativeMessageType;

namespace {

using namespace chatmessagemodeltest;

// A chat of 60 messages, ids 1..60, 7 to a day: pages are cut out of it as
// the core cuts them, so that the model can be walked end to end.
class ChatMessageWindowTest : public ChatMessageModelTest
{
protected:
    static constexpr int kWindowChatSize = 60;

    void SetUp() override
    {
        ChatMessageModelTest::SetUp();
        for (qint64 id = 1; id <= kWindowChatSize; ++id)
            addMessage(id, timeOn(dayOf(id), int(id)));
        // A view's copy of the rows, kept only from the notifications: a
        // release announced with the wrong rows leaves it behind the model.
        mirror_.clear();
        QObject::connect(model_.get(), &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                mirror_.insert(row, rowText(model_->events().at(size_t(row))));
        });
        QObject::connect(model_.get(), &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = last; row >= first; --row)
                                 mirror_.removeAt(row);
                         });
        QObject::connect(model_.get(), &QAbstractItemModel::modelReset, [this] { mirror_ = rows(); });
    }
    static QDate dayOf(qint64 id) { return kDay0.addDays((id - 1) / 7); }

    // Answers the awaited fetch from the chat.
    void serve()
    {
        const FetchOptions& options = repository_->fetches.last().options;
        // Anything but a message or the oldest one opens at the newest page,
        // with nothing unread.
        int first = kWindowChatSize - options.count;
        int last = kWindowChatSize;
        qint64 resolved = 0;
        if (options.relativeMessage == RelativeMessageType::MessageId
            || options.relativeMessage == RelativeMessageType::FirstMessage) {
            const int reference =
                options.relativeMessage == RelativeMessageType::FirstMessage ? 0 : int(options.referenceMessageId) - 1;
            first = std::clamp(reference + options.offset, 0, kWindowChatSize);
            last = std::clamp(reference + options.offset + options.count, 0, kWindowChatSize);
            resolved = reference + 1;
        } else if (options.relativeMessage == RelativeMessageType::PositionFromLast) {
            // The page that ends offset messages before the newest.
            last = std::clamp(kWindowChatSize - options.offset, 0, kWindowChatSize);
            first = std::max(0, last - options.count);
            resolved = first + 1;
        }
        QList<qint64> ids;
        for (int i = first; i < last; ++i)
            ids << i + 1;
        answer(ids, first > 0, last < kWindowChatSize, resolved);
    }

    // Answers the place request asked last, as the core counts: ids are in
    // date order.
    void servePlace()
    {
        ASSERT_FALSE(repository_->placeRequests.isEmpty());
        const qint64 id = repository_->placeRequests.last().messageId;
        repository_->answerPlace(kWindowChatSize - id, kWindowChatSize);
        settle();
    }

    // The rows are consecutive messages with one Date row heading each day
    // and no marker at the bottom.
    void expectWellFormed() const
    {
        EXPECT_EQ(mirror_, rows());
        const auto& events = model_->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().type, MessageEntry::Date);
        EXPECT_TRUE(events.back().isMessage());
        qint64 previous = 0;
        QDate day;
        for (const ChatEvent& event : events) {
            if (event.type == MessageEntry::Date) {
                EXPECT_NE(event.date, day) << "two Date rows for one day";
                day = event.date;
                continue;
            }
            if (!event.isMessage())
                continue;
            if (previous != 0) {
                EXPECT_EQ(event.messageId, previous + 1);
            }
            EXPECT_EQ(dayOf(event.messageId), day) << event.messageId;
            previous = event.messageId;
        }
    }
    int messageRows() const
    {
        return int(std::count_if(model_->events().begin(), model_->events().end(),
                                 [](const ChatEvent& event) { return event.isMessage(); }));
    }
    // Page after page toward one end, the rows checked after each.
    void scrollToEnd(bool newest, int limit)
    {
        for (int pages = 0; newest ? model_->canFetchNext() : model_->canFetchPrevious(); ++pages) {
            ASSERT_LT(pages, 20);
            if (newest)
                model_->fetchNext();
            else
                model_->fetchPrevious();
            serve();
            if (limit > 0) {
                ASSERT_LE(messageRows(), limit);
            }
            expectWellFormed();
        }
    }
    qint64 firstShown() const { return model_->events().at(1).messageId; }
    qint64 lastShown() const { return model_->events().back().messageId; }

    QStringList mirror_;
};

TEST_F(ChatMessageWindowTest, TheOldestPageReplacesTheRowsWithoutThePagesBetween)
{
    model_->setChatId(42);
    serve();
    ASSERT_EQ(lastShown(), 60);
    QSignalSpy count(model_.get(), &ChatMessageModel::countChanged);

    model_->showFirstMessage();
    // One request, at the oldest message, and the rows are gone at once.
    ASSERT_EQ(repository_->fetches.size(), 2);
    const FetchOptions& asked = repository_->fetches.last().options;
    EXPECT_EQ(asked.relativeMessage, RelativeMessageType::FirstMessage);
    EXPECT_EQ(asked.count, 5);
    EXPECT_EQ(asked.offset, 0);
    EXPECT_EQ(model_->rowCount(), 0);
    ASSERT_EQ(count.count(), 1);
    EXPECT_EQ(count.last().first().toInt(), 0);
    EXPECT_TRUE(model_->busy());

    serve();
    EXPECT_EQ(rows(), QStringList({"D1", "1", "2", "3", "4", "5"}));
    EXPECT_FALSE(model_->canFetchPrevious());
    EXPECT_TRUE(model_->canFetchNext());
    EXPECT_FALSE(model_->busy());

    // Paging goes on from there toward the newest.
    model_->fetchNext();
    EXPECT_EQ(repository_->fetches.last().options.referenceMessageId, 5);
    EXPECT_EQ(repository_->fetches.last().options.offset, 1);
    serve();
    EXPECT_EQ(rows(), QStringList({"D1", "1", "2", "3", "4", "5", "6", "7", "D2", "8", "9", "10"}));
}

TEST_F(ChatMessageWindowTest, TheOldestPageTakesThePlaceOfAFetchInFlight)
{
    model_->setChatId(42);
    serve();
    model_->fetchPrevious();
    ASSERT_TRUE(model_->busy());
    const int stale = repository_->fetches.size() - 1;

    model_->showFirstMessage();
    serve();
    // The page before the old rows comes too late and is dropped.
    FakeFetchMessageRepository::FetchRequest& late = repository_->fetches[stale];
    late.delegate(late.chatId, late.options, FetchResult{{51, 52, 53, 54, 55}, true, true}, late.requestId);
    settle();
    EXPECT_EQ(rows(), QStringList({"D1", "1", "2", "3", "4", "5"}));
}

TEST_F(ChatMessageWindowTest, RowsFarFromTheFetchedEndAreReleasedAndFetchedAgain)
{
    model_->setWindowLimit(12);
    model_->setChatId(42);
    serve();

    // Back to the oldest page by page: never more than 12 messages, and the
    // newer end can be fetched again once it was released.
    scrollToEnd(false, 12);
    EXPECT_EQ(firstShown(), 1);
    EXPECT_EQ(lastShown(), 12);
    EXPECT_TRUE(model_->canFetchNext());

    // Forward again to the newest: the top is released with its days' Date
    // rows, and the top row is always its day's Date row.
    scrollToEnd(true, 12);
    EXPECT_EQ(firstShown(), 49);
    EXPECT_EQ(lastShown(), 60);
    EXPECT_TRUE(model_->canFetchPrevious());
}

TEST_F(ChatMessageWindowTest, ReleasingCutsDaysAtTheRightRows)
{
    // Where the limit cuts: inside a day, right after a day's last message,
    // and right before a day's first message.
    struct Case
    {
        int limit;
        QStringList afterNext;
    };
    const Case cases[] = {
        // Window 1..10, then 11..15: 5 released from the top.
        {10, {"D1", "6", "7", "D2", "8", "9", "10", "11", "12", "13", "14", "D3", "15"}},
        // 7 released: day 1 goes whole with its Date row.
        {8, {"D2", "8", "9", "10", "11", "12", "13", "14", "D3", "15"}},
        // 8 released: day 2 keeps a Date row over its remaining messages.
        {7, {"D2", "9", "10", "11", "12", "13", "14", "D3", "15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        reset();
        model_->setFetchPortion(10);
        model_->setChatId(42);
        model_->showFirstMessage();
        serve();
        model_->setFetchPortion(5);
        model_->setWindowLimit(c.limit);
        model_->fetchNext();
        serve();
        EXPECT_EQ(rows(), c.afterNext);
        EXPECT_EQ(mirror_, c.afterNext);
        EXPECT_TRUE(model_->canFetchPrevious());
    }
}

TEST_F(ChatMessageWindowTest, NoLimitKeepsEveryRowAndNegativeLimitsMeanNone)
{
    QSignalSpy changed(model_.get(), &ChatMessageModel::windowLimitChanged);
    model_->setWindowLimit(-4);
    EXPECT_EQ(model_->windowLimit(), 0);
    EXPECT_EQ(changed.count(), 0);
    model_->setChatId(42);
    serve();
    scrollToEnd(false, 0);
    EXPECT_EQ(messageRows(), kWindowChatSize);
    expectWellFormed();
    EXPECT_FALSE(model_->canFetchNext());
}

// The place of the rows in the whole chat, as a scroll bar over all of it
// reads it: the chat's messages and those older than the first row.
TEST_F(ChatMessageWindowTest, APlaceFarFromTheRowsIsLoadedWithoutThePagesBetween)
{
    model_->setWindowLimit(12);
    model_->setChatId(42);
    serve();
    ASSERT_EQ(firstShown(), 56);
    // Not known before the core tells where the first row stands.
    EXPECT_EQ(model_->chatMessageCount(), -1);
    QSignalSpy placeChanged(model_.get(), &ChatMessageModel::placeChanged);
    servePlace();
    EXPECT_EQ(repository_->placeRequests.last().messageId, 56);
    EXPECT_EQ(model_->chatMessageCount(), 60);
    EXPECT_EQ(model_->messagesBefore(), 55);
    EXPECT_EQ(model_->messageRows(), 5);
    EXPECT_GE(placeChanged.count(), 1);

    // Message 31 has 30 older ones: its page, from half a page above it,
    // in one request.
    QSignalSpy reached(model_.get(), &ChatMessageModel::placeReached);
    const int fetchesBefore = repository_->fetches.size();
    model_->showPlace(30);
    ASSERT_EQ(repository_->fetches.size(), fetchesBefore + 1);
    const FetchOptions asked = repository_->fetches.last().options;
    EXPECT_EQ(asked.relativeMessage, RelativeMessageType::PositionFromLast);
    EXPECT_EQ(asked.count, 5);
    EXPECT_EQ(asked.offset, 27);
    EXPECT_EQ(model_->rowCount(), 0);
    serve();
    EXPECT_EQ(rows(), QStringList({"D5", "29", "30", "31", "32", "33"}));
    ASSERT_EQ(reached.count(), 1);
    EXPECT_EQ(reached.last().first().toInt(), 3);
    EXPECT_EQ(model_->messagesBefore(), 28);
    EXPECT_EQ(model_->chatMessageCount(), 60);
    EXPECT_TRUE(model_->canFetchPrevious());
    EXPECT_TRUE(model_->canFetchNext());

    // A page above comes before the core's answer for the old first row:
    // the answer still places the rows right.
    model_->fetchPrevious();
    serve();
    EXPECT_EQ(model_->messagesBefore(), 23);
    servePlace();
    EXPECT_EQ(repository_->placeRequests.last().messageId, 29);
    EXPECT_EQ(model_->messagesBefore(), 23);

    // Paging on to either end with rows released: the place follows the
    // rows, and each end shows as one.
    for (const bool newest : {true, false}) {
        SCOPED_TRACE(newest);
        scrollToEnd(newest, 12);
        EXPECT_EQ(model_->messagesBefore(), firstShown() - 1);
        EXPECT_EQ(model_->messageRows(), int(lastShown() - firstShown() + 1));
        EXPECT_EQ(model_->chatMessageCount(), 60);
    }
    EXPECT_EQ(model_->messagesBefore(), 0);

    // A message arriving beyond the rows counts in the chat.
    addMessage(61, timeOn(dayOf(61), 61));
    emit repository_->messageAdded(42, 61);
    EXPECT_EQ(model_->chatMessageCount(), 61);
    EXPECT_EQ(model_->messageRows(), 12);
}

TEST_F(ChatMessageWindowTest, PlacesAreKeptWithinTheChat)
{
    struct Case
    {
        int index;
        int offset;
        QStringList rows;
        int reachedRow;
        int before;
    };
    const Case cases[] = {
        // The oldest message: the oldest page.
        {0, 55, {"D1", "1", "2", "3", "4", "5"}, 0, 0},
        {-7, 55, {"D1", "1", "2", "3", "4", "5"}, 0, 0},
        // The newest, and past it: the newest page.
        {59, 0, {"D8", "56", "D9", "57", "58", "59", "60"}, 6, 55},
        {400, 0, {"D8", "56", "D9", "57", "58", "59", "60"}, 6, 55},
        // A day's first message shows under its Date row.
        {35, 22, {"D5", "34", "35", "D6", "36", "37", "38"}, 3, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        reset();
        model_->setChatId(42);
        serve();
        // Without the chat's count there is nothing to aim at.
        model_->showPlace(c.index);
        EXPECT_EQ(repository_->fetches.size(), 1);
        servePlace();
        QSignalSpy reached(model_.get(), &ChatMessageModel::placeReached);
        model_->showPlace(c.index);
        ASSERT_EQ(repository_->fetches.size(), 2);
        EXPECT_EQ(repository_->fetches.last().options.offset, c.offset);
        serve();
        EXPECT_EQ(rows(), c.rows);
        ASSERT_EQ(reached.count(), 1);
        EXPECT_EQ(reached.last().first().toInt(), c.reachedRow);
        EXPECT_EQ(model_->messagesBefore(), c.before);
        expectWellFormed();
    }
}

TEST_F(ChatMessageWindowTest, APlacePastWhatIsLeftFallsBackToTheOldestMessages)
{
    model_->setChatId(42);
    serve();
    servePlace();
    model_->showPlace(10);
    // Messages went since they were counted: the page there is empty.
    answer({}, false, false);
    ASSERT_EQ(repository_->fetches.last().options.relativeMessage, RelativeMessageType::FirstMessage);
    serve();
    EXPECT_EQ(rows(), QStringList({"D1", "1", "2", "3", "4", "5"}));
}

}  // namespace
