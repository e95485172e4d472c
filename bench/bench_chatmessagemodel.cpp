// The conversation model over a 100,000-message chat whose entries are all
// cached: the first page (50) from setChatId to rows, and 2,000 pages of
// scrolling (1,000 back to the oldest message, 1,000 forward to the newest)
// beside the same pages placed with std::lower_bound on a plain id vector;
// the same pages with the window kept to 300 messages, and the way from the
// newest page to the oldest message page by page against one jump.
// Then the rows: data() for every role of 1,000 rows, and the repaint of a
// message with 100 replies in a 10,000-row window through the model's reply
// index beside the walk of every row that asks each entry for its reply id.

#include "benchenvironment.h"
#include "ratioreporter.h"

#include "models/chatmessagemodel.h"
#include "serviceregistry.h"
#include "support/desktop/fakemessagerepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

namespace {

constexpr int kConvBenchMessages = 100000;
constexpr int kConvBenchPortion = 50;
constexpr int kConvBenchPagesEachWay = 1000;
const QDateTime kConvBenchT0 = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);

// Pages cut out of one id vector, answered through the delegate as the
// message repository does.
class PagedRepository : public FakeEntryRepository
{
public:
    explicit PagedRepository(int messages, qint64 replyTarget = 0, int replies = 0)
    {
        for (qint64 id = 1; id <= messages; ++id) {
            ids.push_back(id);
            MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
            ghost.type = MessageEntry::Text;
            ghost.chatId = {CoreApi::APIResult::Ok, 1};
            // About 200 messages a day.
            ghost.dateTime = {CoreApi::APIResult::Ok, kConvBenchT0.addSecs(id * 432)};
            ghost.text = {CoreApi::APIResult::Ok, QStringLiteral("message %1").arg(id)};
            const bool replying = replies > 0 && id > replyTarget && (id - replyTarget) % 50 == 0
                                  && (id - replyTarget) / 50 <= replies;
            ghost.replyMessageId = {CoreApi::APIResult::Ok, replying ? replyTarget : 0};
            cache.insert(id, QSharedPointer<MessageEntry>(MessageEntry::create(ghost)));
        }
    }

    qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options, FetchMessagesDelegate delegate) override
    {
        int reference = 0;
        switch (options.relativeMessage) {
        case CoreApi::RelativeMessageType::MessageId:
            reference = int(std::lower_bound(ids.begin(), ids.end(), options.referenceMessageId) - ids.begin());
            break;
        case CoreApi::RelativeMessageType::FirstUnreadMessage: reference = int(ids.size()) / 2; break;
        case CoreApi::RelativeMessageType::FirstMessage: reference = 0; break;
        default: reference = int(ids.size()) - 1; break;
        }
        const int first = std::max(0, reference + options.offset);
        const int last = std::min(int(ids.size()), reference + options.offset + options.count);
        FetchResult result;
        for (int i = first; i < last; ++i)
            result.ids.append(ids[size_t(i)]);
        result.canFetchPrevious = first > 0;
        result.canFetchNext = last < int(ids.size());
        FetchOptions answered = options;
        answered.referenceMessageId = ids[size_t(reference)];
        delegate(chatId, answered, result, ++requests);
        return requests;
    }

    std::vector<qint64> ids;
    qint64 requests = 0;
};

void settleConversation()
{
    QCoreApplication::sendPostedEvents();
}

PagedRepository* registerPagedRepository(int messages, qint64 replyTarget = 0, int replies = 0)
{
    ServiceRegistry::instance().remove<IMessageRepository>();
    auto* repository = new PagedRepository(messages, replyTarget, replies);
    ServiceRegistry::instance().add<IMessageRepository>(repository);
    return repository;
}

// Opens the chat on its first page, with its rows in.
void openConversation(ChatMessageModel& model)
{
    model.setFetchPortion(kConvBenchPortion);
    model.setChatId(1);
    settleConversation();
}

// 1,000 pages back, then 1,000 forward.
void scrollBackAndForth(ChatMessageModel& model)
{
    for (int page = 0; page < kConvBenchPagesEachWay; ++page) {
        model.fetchPrevious();
        settleConversation();
    }
    for (int page = 0; page < kConvBenchPagesEachWay; ++page) {
        model.fetchNext();
        settleConversation();
    }
}

void BM_ConversationFirstPage(benchmark::State& state)
{
    registerPagedRepository(kConvBenchMessages);
    for (auto _ : state) {
        ChatMessageModel model;
        openConversation(model);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_ConversationScroll2000Pages(benchmark::State& state)
{
    registerPagedRepository(kConvBenchMessages);
    for (auto _ : state) {
        ChatMessageModel model;
        openConversation(model);
        scrollBackAndForth(model);
        if (model.canFetchPrevious() || model.canFetchNext())
            state.SkipWithError("the window does not hold the whole chat");
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// The window kept to 300 messages over the same 2,000 pages: the rows held
// at the end, and the growth of the resident memory.
void BM_ConversationScroll2000PagesBounded(benchmark::State& state)
{
    registerPagedRepository(kConvBenchMessages);
    size_t held = 0;
    long grownKb = 0;
    for (auto _ : state) {
        const long before = benchResidentKb();
        ChatMessageModel model;
        model.setWindowLimit(300);
        openConversation(model);
        scrollBackAndForth(model);
        held = model.events().size();
        grownKb = benchResidentKb() - before;
    }
    state.SetLabel(std::to_string(held) + " rows held, RSS +" + std::to_string(grownKb) + " kB");
}

// From the newest page to the oldest message: page by page, or in one jump.
void conversationToTheOldest(benchmark::State& state, bool jump)
{
    registerPagedRepository(kConvBenchMessages);
    for (auto _ : state) {
        ChatMessageModel model;
        model.setWindowLimit(300);
        openConversation(model);
        model.showLastMessage();
        settleConversation();
        if (jump) {
            model.showFirstMessage();
            settleConversation();
        }
        while (model.canFetchPrevious()) {
            model.fetchPrevious();
            settleConversation();
        }
        if (model.events().at(1).messageId != 1)
            state.SkipWithError("the oldest message not reached");
    }
}

void BM_ConversationToTheOldestPageByPage(benchmark::State& state)
{
    conversationToTheOldest(state, false);
}

void BM_ConversationToTheOldestInOneJump(benchmark::State& state)
{
    conversationToTheOldest(state, true);
}

// The same pages as plain ids: the reference found with std::lower_bound,
// the page copied to the front or the back of a deque.
void BM_LowerBoundPagesReference(benchmark::State& state)
{
    std::vector<qint64> ids;
    for (qint64 id = 1; id <= kConvBenchMessages; ++id)
        ids.push_back(id);
    for (auto _ : state) {
        std::deque<qint64> window(ids.begin() + kConvBenchMessages / 2 - kConvBenchPortion / 2,
                                  ids.begin() + kConvBenchMessages / 2 + kConvBenchPortion / 2);
        for (int page = 0; page < kConvBenchPagesEachWay; ++page) {
            const auto at = std::lower_bound(ids.begin(), ids.end(), window.front());
            const auto from = at - std::min<std::ptrdiff_t>(kConvBenchPortion, at - ids.begin());
            window.insert(window.begin(), from, at);
        }
        for (int page = 0; page < kConvBenchPagesEachWay; ++page) {
            const auto at = std::lower_bound(ids.begin(), ids.end(), window.back()) + 1;
            const auto to = at + std::min<std::ptrdiff_t>(kConvBenchPortion, ids.end() - at);
            window.insert(window.end(), at, to);
        }
        benchmark::DoNotOptimize(window.size());
    }
}

// A model showing every message of the registered repository.
std::unique_ptr<ChatMessageModel> openedModel(int rows)
{
    auto model = std::make_unique<ChatMessageModel>();
    model->setFetchPortion(rows);
    // The first window, centred on the middle, is the whole chat.
    model->setChatId(1);
    settleConversation();
    return model;
}

void BM_RowsAllRolesOf1000Rows(benchmark::State& state)
{
    registerPagedRepository(1000);
    const auto model = openedModel(1000);
    for (auto _ : state) {
        int valid = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            for (int role = 0; role < ChatMessageModel::RolesCount; ++role)
                valid += model->data(index, role).isValid();
        }
        benchmark::DoNotOptimize(valid);
    }
    state.SetLabel(std::to_string(model->rowCount()) + " rows");
}

constexpr qint64 kConvBenchReplied = 5000;

void BM_RepaintOfAMessageWith100RepliesIndexed(benchmark::State& state)
{
    PagedRepository* repository = registerPagedRepository(10000, kConvBenchReplied, 100);
    const auto model = openedModel(10000);
    int repainted = 0;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&] { ++repainted; });
    for (auto _ : state)
        emit repository->messageChanged(kConvBenchReplied);
    state.SetLabel(std::to_string(repainted / std::max<int64_t>(1, state.iterations())) + " rows repainted");
}

// The walk of every row, each entry asked for its reply id.
void BM_RepaintOfAMessageWith100RepliesScanReference(benchmark::State& state)
{
    PagedRepository* repository = registerPagedRepository(10000, kConvBenchReplied, 100);
    const auto model = openedModel(10000);
    int repainted = 0;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&] { ++repainted; });
    const QVector<int> roles{ChatMessageModel::ReplyText, ChatMessageModel::ReplySenderName, ChatMessageModel::ReplyType};
    for (auto _ : state) {
        const int own = model->getMessageIndex(kConvBenchReplied);
        emit model->dataChanged(model->index(own), model->index(own), {});
        for (int row = 0; row < int(model->events().size()); ++row) {
            const qint64 id = model->events()[size_t(row)].messageId;
            if (id == 0)
                continue;
            const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
            if (entry && entry->replyMessageId() == kConvBenchReplied)
                emit model->dataChanged(model->index(row), model->index(row), roles);
        }
    }
    state.SetLabel(std::to_string(repainted / std::max<int64_t>(1, state.iterations())) + " rows repainted");
}

}  // namespace

BENCHMARK(BM_ConversationFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ConversationScroll2000Pages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LowerBoundPagesReference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConversationScroll2000PagesBounded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConversationToTheOldestPageByPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConversationToTheOldestInOneJump)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RowsAllRolesOf1000Rows)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RepaintOfAMessageWith100RepliesIndexed)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_RepaintOfAMessageWith100RepliesScanReference)->Unit(benchmark::kMicrosecond)->Iterations(200);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ConversationScroll2000Pages/iterations:3", "BM_LowerBoundPagesReference/iterations:3");
    reporter.printRatio("BM_ConversationToTheOldestPageByPage/iterations:3",
                        "BM_ConversationToTheOldestInOneJump/iterations:20");
    reporter.printRatio("BM_RepaintOfAMessageWith100RepliesIndexed/iterations:200",
                        "BM_RepaintOfAMessageWith100RepliesScanReference/iterations:200");
    const auto first = reporter.times().find("BM_ConversationFirstPage/iterations:20");
    if (first != reporter.times().end())
        std::printf("First page of 50 from setChatId to rows: %.3f ms (goal: under 16 ms)\n", first->second);
    ServiceRegistry::instance().remove<IMessageRepository>();
    benchmark::Shutdown();
    return 0;
}
