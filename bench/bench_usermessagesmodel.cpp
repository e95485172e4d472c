// The messages model over the message storage of a container holding 100,000
// messages in 100 chats, measured in one run: random look-ups by local id and
// by sender identity, cache hits and misses apart, against a
// std::unordered_map of 1000 records (hits) and LocalMessagesStorage's
// getMessageById alone (misses); then a walk over 1,000,000 look-ups that
// keeps the model at its 1000 cached records. Goals: hits within 3x of the
// map, misses within 1.2x of the storage, the walk's memory under 20 MB of
// the client's 150 MB.
//
// BENCH_MESSAGES sets the number of messages (default 100000), BENCH_WALK the
// look-ups of the walk (default 1000000, every one a miss: about 150 s);
// BENCH_DIR is the scratch directory (/tmp).
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorage.h"
#include "support/fakechatinfo.h"
#include "support/fakecontactidhashconverter.h"
#include "support/fakemessagesendreceiverapi.h"

#include "benchenvironment.h"
#include "benchmessagescontainer.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Messages are dealt round the chats in turn, so with 100,000 messages a chat holds 1000 of them.
constexpr int kUserMessagesBenchChats = 100;
// The look-up benchmarks and both baselines run this many picks per iteration, which is what makes
// their times comparable as ratios.
constexpr int kUserMessagesBenchLookups = 10000;

// Misses are drawn from the messages after the first 1000, by a modulo of count - 1000, so
// BENCH_MESSAGES has to be above 1000.
const int g_userMessagesBenchCount = benchSizeFromEnvironment("BENCH_MESSAGES", 100000);
const int g_userMessagesBenchWalk = benchSizeFromEnvironment("BENCH_WALK", 1000000);

// Fifty senders repeat in turn, so messages 25 and 75 share "sender-25". A sender alone does not
// identify a message; the look-up needs the sender's message id with it.
QByteArray userMessagesBenchSender(int n) { return "sender-" + QByteArray::number(n % 50); }

struct UserMessagesBenchProfile
{
    // Fills the container once. A step that fails returns early and leaves ready false, which the
    // benchmarks turn into an error instead of a time.
    UserMessagesBenchProfile()
        : dir(benchScratchDirectory() + QStringLiteral("/usermessages-XXXXXX"))
    {
        container = makeBenchMessagesContainer(dir.filePath(QStringLiteral("container.bin")),
                                               kUserMessagesBenchChats, 2);
        if (!container)
            return;
        storage = std::make_shared<LocalMessagesStorage>(nullptr, container->database(), container, nullptr);
        if (!storage->initialize())
            return;
        // One batch spans the whole fill; it is closed after the last row, before a model is made
        // over the storage.
        storage->beginBatchTransaction();
        for (int n = 0; n < g_userMessagesBenchCount; ++n) {
            NewMessageInfo info;
            // Chat ids start at 1: message 0 goes to chat 1, message 99 to chat 100 and message
            // 100 to chat 1 again.
            info.chatId = 1 + n % kUserMessagesBenchChats;
            info.contactId = 2;
            info.text = QStringLiteral("message number %1 with a few words of text").arg(n);
            info.dateTime = QDateTime::fromMSecsSinceEpoch(1600000000000LL + n);
            // The look-up by sender rebuilds this number as 1000 + n, so the two places have to
            // change together.
            info.senderMessageId = 1000 + n;
            info.senderHash = userMessagesBenchSender(n);
            qint64 id = 0;
            if (!storage->addNewMessage(info, id, false))
                return;
            // Position n holds the local id of message n. The benchmarks pick messages by n and
            // translate through this list.
            ids.push_back(id);
        }
        storage->endBatchTransaction();
        contacts = std::make_shared<FakeContactIdHashConverter>(1, QByteArrayLiteral("me"));
        api->initialize();
        contacts->initialize();
        ready = true;
    }

    // Makes another model over the shared storage, so an iteration does not inherit the records
    // cached by the one before. The caller calls deInitialize when done with it.
    std::shared_ptr<UserMessagesModel> model()
    {
        // The lambda captures this local copy, so the provider shares ownership of the chat info
        // and does not depend on the profile's address.
        std::shared_ptr<FakeChatInfo> info = chatInfo;
        auto model = std::make_shared<UserMessagesModel>(nullptr, api, storage, nullptr, contacts, container, nullptr,
                                                         nullptr, ChatInfoProvider({}, [info] { return info; }),
                                                         nullptr);
        model->initialize();
        return model;
    }

    // Declared first and so destroyed last: QTemporaryDir deletes the directory after the storage
    // and container members have been released.
    QTemporaryDir dir;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<FakeMessageSendReceiverApi> api = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<FakeContactIdHashConverter> contacts;
    std::shared_ptr<FakeChatInfo> chatInfo = std::make_shared<FakeChatInfo>();
    std::vector<qint64> ids;
    // Set as the last step of the constructor, so true means that the rows, the ids and the fakes
    // are in place.
    bool ready = false;
};

// The profile is built on the first call, when main has already created the QCoreApplication, and
// is then shared, so the container is filled once per run.
UserMessagesBenchProfile& userMessagesBenchProfile()
{
    static UserMessagesBenchProfile profile;
    return profile;
}

// Indexes into the stored messages: the first 1000 (held by a warm cache) or
// any of the others.
std::vector<int> userMessagesBenchPicks(bool hits)
{
    // Fixed seeds give the same sequence on each call. The map baseline therefore looks up exactly
    // the messages that the model's hit benchmark does.
    std::mt19937 random(hits ? 11 : 13);
    const int count = g_userMessagesBenchCount;
    std::vector<int> picks;
    picks.reserve(kUserMessagesBenchLookups);
    for (int i = 0; i < kUserMessagesBenchLookups; ++i) {
        // With 100,000 messages a random value of 2500 becomes message 500 for hits (2500 % 1000)
        // and message 3500 for misses (1000 + 2500 % 99,000).
        const int offset = static_cast<int>(random() % (hits ? 1000u : static_cast<unsigned>(count - 1000)));
        picks.push_back(hits ? offset : 1000 + offset);
    }
    return picks;
}

// The first argument chooses hits or misses, the second the look-up by sender or by local id. Both
// kinds of look-up use the same picks.
void BM_UserMessagesModelLookups(benchmark::State& state)
{
    UserMessagesBenchProfile& p = userMessagesBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    const bool hits = state.range(0) != 0;
    const bool bySender = state.range(1) != 0;
    const std::vector<int> picks = userMessagesBenchPicks(hits);
    // The callers hold the sender hash already; making it is not the look-up's cost.
    std::vector<QByteArray> senders;
    for (int n : picks)
        senders.push_back(userMessagesBenchSender(n));
    for (auto _ : state) {
        // Building the model and warming it with the first 1000 messages stays outside the
        // measured time.
        state.PauseTiming();
        std::shared_ptr<UserMessagesModel> model = p.model();
        for (int n = 0; n < 1000; ++n)
            model->findMessage(p.ids[n]);
        state.ResumeTiming();
        qint64 sum = 0;
        for (size_t i = 0; i < picks.size(); ++i) {
            const int n = picks[i];
            // For n = 75 the sender look-up asks for "sender-25" and 1075, the pair stored with
            // that message. senders runs parallel to picks, hence the index i.
            const MessagePtr message = bySender ? model->findMessageBySender(senders[i], 1000 + n)
                                                : model->findMessage(p.ids[n]);
            // Reading the text size makes the loop use the record found; a null result adds
            // nothing.
            sum += message ? message->text.size() : 0;
            // A miss stays a miss: the record read is dropped again.
            if (!hits)
                model->stopFilesTransfer(p.ids[n]);
        }
        benchmark::DoNotOptimize(sum);
        // Tearing the model down is not timed. The timer has to run again before the iteration
        // ends, because the library stops it itself after the last one.
        state.PauseTiming();
        model->deInitialize();
        state.ResumeTiming();
    }
}

void BM_UnorderedMapOfThousandRecords(benchmark::State& state)
{
    UserMessagesBenchProfile& p = userMessagesBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    std::unordered_map<qint64, MessagePtr> records;
    for (int n = 0; n < 1000; ++n) {
        // Each entry gets a record of its own, since the map keeps the pointer. The reads happen
        // before the timed loop.
        const MessagePtr message = makeMessageRecord();
        p.storage->getMessageById(p.ids[n], message);
        records.emplace(p.ids[n], message);
    }
    const std::vector<int> picks = userMessagesBenchPicks(true);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int n : picks) {
            const auto found = records.find(p.ids[n]);
            sum += found == records.end() ? 0 : found->second->text.size();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_StorageGetMessageById(benchmark::State& state)
{
    UserMessagesBenchProfile& p = userMessagesBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    const std::vector<int> picks = userMessagesBenchPicks(false);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int n : picks) {
            // A new record is made for each read, so the baseline includes the allocation as well
            // as the query.
            const MessagePtr message = makeMessageRecord();
            if (p.storage->getMessageById(p.ids[n], message))
                sum += message->text.size();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_UserMessagesModelWalk(benchmark::State& state)
{
    UserMessagesBenchProfile& p = userMessagesBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    long grownKb = 0;
    int cached = 0;
    for (auto _ : state) {
        std::shared_ptr<UserMessagesModel> model = p.model();
        // Taken after the model is built, so the growth covers the walk and not the model's
        // construction.
        const long before = benchResidentKb();
        qint64 sum = 0;
        for (int i = 0; i < g_userMessagesBenchWalk; ++i) {
            // The walk goes through the ids in storage order and starts again at the end. With the
            // defaults it makes ten rounds, and an id returns after 99,999 others, far more than
            // the 1000 records kept.
            const MessagePtr message = model->findMessage(p.ids[static_cast<size_t>(i) % p.ids.size()]);
            sum += message ? message->text.size() : 0;
        }
        benchmark::DoNotOptimize(sum);
        grownKb = benchResidentKb() - before;
        // Has to be read before deInitialize, while the model still holds what the walk left in
        // it.
        cached = model->cachedMessagesCount();
        model->deInitialize();
    }
    // The division drops the fraction: a growth of 20,479 KB is shown as 19 MB.
    state.SetLabel("cached " + std::to_string(cached) + " records, RSS grew " + std::to_string(grownKb / 1024) +
                   " MB (goal: under 20 MB)");
}

}  // namespace

// The product gives four runs. Argument names and the fixed iteration count become part of the
// run's name, as in hits:1/bySender:0/iterations:3, and main looks the times up by that text.
BENCHMARK(BM_UserMessagesModelLookups)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"hits", "bySender"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_UnorderedMapOfThousandRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorageGetMessageById)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UserMessagesModelWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Switches off debug and critical output of the categories beginning with "c.", so that
    // logging does not add to the times.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.*.critical=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings have to match the registered names to the letter, including the iteration
    // count set above.
    const char* map = "BM_UnorderedMapOfThousandRecords/iterations:3";
    const char* storage = "BM_StorageGetMessageById/iterations:3";
    reporter.printRatio("BM_UserMessagesModelLookups/hits:1/bySender:0/iterations:3", map);
    reporter.printRatio("BM_UserMessagesModelLookups/hits:1/bySender:1/iterations:3", map);
    reporter.printRatio("BM_UserMessagesModelLookups/hits:0/bySender:0/iterations:3", storage);
    reporter.printRatio("BM_UserMessagesModelLookups/hits:0/bySender:1/iterations:3", storage);
    std::printf("goals: hits within 3x of the map, misses within 1.2x of the storage\n");
    benchmark::Shutdown();
    return 0;
}
