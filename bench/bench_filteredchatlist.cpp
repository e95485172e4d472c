// The filtered chat list over 10,000 chats: one keystroke's local name match,
// one that lengthens the text, one applied core answer, and one turn of the
// event loop in which names load that leave the shown rows as they are
// (as while the user scrolls the results), beside a plain
// QString::contains loop over the same names, in the same run (goal: under
// 16 ms per keystroke).

#include "ratioreporter.h"

#include "models/chatlistmodel.h"
#include "models/filteredchatlistmodel.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"

#include "core/utils/qtsingleshottimer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {

// A world of named chats, built once in main, is shared by all the benchmarks. Each model
// benchmark puts its own FilteredChatListModel over the world's single list, changes the text, the
// core's answer or some names, and then reads rowCount() so that the filter's result is really
// used. The reference runs over a plain copy of the names. Main compares all four model benchmarks
// with that one reference.
constexpr int kFilteredBenchChats = 10000;

// Makes two inherited handlers public, so the benchmarks can feed the list directly without going
// through the signals of a repository.
class FilteredBenchChatList : public ChatListModel
{
public:
    using ChatListModel::onChatNameChanged;
    using ChatListModel::onFullChatListLoaded;
};

// Members are destroyed in reverse order after the destructor body, so the registration goes
// first, then the list, and the core last. Keep core as the first member: the repository is built
// on its service.
struct FilteredBenchWorld
{
    FilteredBenchWorld()
    {
        repository = new ChatRepository(core.service);
        ServiceRegistry::instance().add<ChatRepository>(repository);
        QList<ChatMetaInformation> records;
        for (qint64 id = 1; id <= kFilteredBenchChats; ++id) {
            QSharedPointer<Chat> chat = repository->getChatById(id);
            chat->setName(QStringLiteral("Chat number %1 of the team").arg(id));
            chat->setLoaded();
            // A strong reference keeps each named chat alive as long as the world, whatever the
            // repository itself holds on to.
            held.append(chat);
            names.append(chat->name());
            records.append({id, QDateTime::fromMSecsSinceEpoch(1600000000000 + id * 1000, Qt::UTC), QDateTime()});
        }
        list.onFullChatListLoaded(records);
        // Ids 1, 11, 21 and so on up to 9991: 1000 chats, a tenth of the list.
        for (qint64 id = 1; id <= kFilteredBenchChats; id += 10)
            answer.append(id);
    }
    ~FilteredBenchWorld() { ServiceRegistry::instance().remove<ChatRepository>(); }

    RepositoryTestCore core;
    ChatRepository* repository = nullptr;
    QList<QSharedPointer<Chat>> held;
    QStringList names;
    QList<qint64> answer;
    FilteredBenchChatList list;
};

// Set by main before the benchmarks run; it points to a local of main.
FilteredBenchWorld* filteredBenchWorld = nullptr;

void BM_FilteredKeystroke(benchmark::State& state)
{
    FilteredChatListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&filteredBenchWorld->list);
    int k = 0;
    for (auto _ : state) {
        // The first text is "number 2", the eighth "number 9", the ninth "number 1", so each one
        // differs from the text before it.
        filtered.setFilterString(QStringLiteral("number %1").arg(++k % 9 + 1));
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

// A letter typed onto a text whose matches are shown: "number 1" (a tenth
// of the chats and more), then "number 12".
void BM_FilteredNarrowingKeystroke(benchmark::State& state)
{
    FilteredChatListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&filteredBenchWorld->list);
    for (auto _ : state) {
        // Going back to the shorter text is not timed. The row count is read before the clock
        // resumes, so work put off until a read falls into the pause as well. The step timed
        // afterwards goes from 1112 names containing "number 1" to 111 containing "number 12".
        state.PauseTiming();
        filtered.setFilterString(QStringLiteral("number 1"));
        benchmark::DoNotOptimize(filtered.rowCount());
        state.ResumeTiming();
        filtered.setFilterString(QStringLiteral("number 12"));
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

void BM_FilteredCoreAnswer(benchmark::State& state)
{
    FilteredChatListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&filteredBenchWorld->list);
    // Every name contains this text, so the local match alone leaves out no chat.
    filtered.setFilterString(QStringLiteral("number"));
    for (auto _ : state) {
        filtered.setVisibleChats(filteredBenchWorld->answer);
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

// Ten chats a turn get their names again, still matching the text.
void BM_FilteredNamesLoadWhileSearching(benchmark::State& state)
{
    FilteredChatListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&filteredBenchWorld->list);
    filtered.setFilterString(QStringLiteral("number"));
    // Brings the filter up to date before the loop, so that its first iteration doesn't pay for
    // the initial match.
    benchmark::DoNotOptimize(filtered.rowCount());
    qint64 id = 0;
    for (auto _ : state) {
        // Walks through the chats from id 2 and wraps from 10000 to 1. The names themselves are
        // not changed, only announced, so the shown rows should stay as they are.
        for (int k = 0; k < 10; ++k)
            filteredBenchWorld->list.onChatNameChanged(++id % kFilteredBenchChats + 1);
        // One turn for all ten announcements, so that queued handling can treat them together.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

void BM_ContainsLoopReference(benchmark::State& state)
{
    int k = 0;
    for (auto _ : state) {
        // Follows the same sequence of texts as BM_FilteredKeystroke, so both search for equally
        // frequent matches.
        const QString text = QStringLiteral("number %1").arg(++k % 9 + 1);
        int matches = 0;
        for (const QString& name : filteredBenchWorld->names)
            matches += name.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

BENCHMARK(BM_FilteredKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FilteredNarrowingKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FilteredCoreAnswer)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FilteredNamesLoadWhileSearching)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ContainsLoopReference)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.zorvek.models.*=false\nc.*.debug=false\napp.*.info=false"));
    // Built after app and before the run, so creating 10,000 chats is not part of any measured
    // time.
    FilteredBenchWorld world;
    filteredBenchWorld = &world;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry the fixed iteration count and have to be kept in line with the registrations
    // above.
    reporter.printRatio("BM_FilteredKeystroke/iterations:50", "BM_ContainsLoopReference/iterations:50");
    reporter.printRatio("BM_FilteredNarrowingKeystroke/iterations:50", "BM_ContainsLoopReference/iterations:50");
    reporter.printRatio("BM_FilteredCoreAnswer/iterations:50", "BM_ContainsLoopReference/iterations:50");
    reporter.printRatio("BM_FilteredNamesLoadWhileSearching/iterations:50", "BM_ContainsLoopReference/iterations:50");
    benchmark::Shutdown();
    return 0;
}
