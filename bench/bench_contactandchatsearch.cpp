// The chats panel's search over 10,000 contacts and 10,000 chats (half of
// them one-to-one chats with the first 5,000 contacts): the recipients' list
// built when the lists arrive, the chats the repository does not keep (it
// keeps the 1,000 used last) loaded from the fake core until every row is
// filed, with the longest turn of the event loop meanwhile; one keystroke of
// the search (the proxy filtering every row by name, as the search field
// changes by a letter) beside a QSortFilterProxyModel over a QStringListModel
// of the same names, in the same run; a letter that lengthens the text after
// a row came between the keys. Goal: a keystroke's results within
// 50 ms and no turn holding the GUI thread over 16 ms.
#include "ratioreporter.h"

#include "models/contactandchatlistmodel.h"
#include "models/contactandchatlistproxymodel.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "support/desktop/contactmodeltestbed.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSortFilterProxyModel>
#include <QStringListModel>

#include <algorithm>
#include <memory>
#include <random>

namespace {

constexpr qint64 kSearchBenchSelf = 1;
constexpr int kSearchBenchContacts = 10000;
constexpr int kSearchBenchChats = 10000;
constexpr qint64 kSearchBenchFirstContact = 100;
constexpr qint64 kSearchBenchFirstChat = 100000;
// Typed one letter at a time, then taken back.
const char* const kSearchBenchTerms[] = {"a", "an", "ann", "anna", "ann", "an", "a", "b", "bo", "bor", "bo", "b"};

QString searchBenchName(std::mt19937& random)
{
    static const char* const first[] = {"anna", "Boris", "clara", "Dmitri", "elena", "Farid", "gwen", "Hugo"};
    return QStringLiteral("%1 %2").arg(QLatin1String(first[random() % 8])).arg(random() % 100000);
}

struct SearchBenchWorld
{
    ContactModelTestBed bed;
    ChatRepository* chats = nullptr;
    QList<qint64> contactIds;
    QList<qint64> chatIds;
    QStringList names;
    QList<QSharedPointer<Chat>> held;
    bool ready = false;

    SearchBenchWorld()
    {
        if (!bed.setUp() || !bed.knowSelf(kSearchBenchSelf))
            return;
        chats = new ChatRepository(bed.test.service);
        if (!ServiceRegistry::instance().add<ChatRepository>(chats))
            return;
        std::mt19937 random(7);
        QStringList contactNames;
        for (int i = 0; i < kSearchBenchContacts; ++i) {
            const qint64 id = kSearchBenchFirstContact + i;
            contactNames << searchBenchName(random);
            bed.contact(id, contactNames.last());
            contactIds << id;
        }
        // What the fake core answers for a contact loaded later.
        QHash<qint64, QString> contactNameById;
        for (int i = 0; i < kSearchBenchContacts; ++i)
            contactNameById.insert(kSearchBenchFirstContact + i, contactNames.at(i));
        bed.contacts().onGetContactDisplayName = [contactNameById](qlonglong id) {
            return CoreApi::StringResult{CoreApi::APIResult::Ok, contactNameById.value(id)};
        };
        bed.contacts().onInContactsList = [](qlonglong) {
            CoreApi::BoolResult result;
            result.value = true;
            return result;
        };
        QHash<qint64, QString> chatNames;
        for (int i = 0; i < kSearchBenchChats; ++i) {
            const qint64 id = kSearchBenchFirstChat + i;
            chatNames.insert(id, i % 2 == 0 ? contactNames.at(i / 2) : searchBenchName(random));
            chatIds << id;
        }
        // What the fake core answers for a chat loaded later.
        auto& core = *bed.test.core->chats();
        core.onGetChatName = [chatNames](qlonglong id) {
            return CoreApi::StringResult{CoreApi::APIResult::Ok, chatNames.value(id)};
        };
        core.onGetChatTypeV2 = [](qlonglong id) {
            CoreApi::ChatTypeResultV2 result;
            result.type = (id - kSearchBenchFirstChat) % 2 == 0 ? CoreApi::SingleChat : CoreApi::GroupChat;
            return result;
        };
        core.onGetChatMembersList = [](qlonglong id) {
            const qint64 index = id - kSearchBenchFirstChat;
            CoreApi::Int64ListResult result;
            result.list = index % 2 == 0 ? QList<qint64>{kSearchBenchFirstContact + index / 2, kSearchBenchSelf}
                                          : QList<qint64>{kSearchBenchSelf};
            return result;
        };
        for (int i = 0; i < kSearchBenchContacts; ++i) {
            if (i >= kSearchBenchChats / 2)
                names << contactNames.at(i);
        }
        for (const qint64 id : chatIds)
            names << chatNames.value(id);
        ready = true;
    }

    // Every chat loaded with its data, as the chat list's rows leave them:
    // the repository keeps the last 1,000.
    void loadChats()
    {
        for (const qint64 id : chatIds) {
            const qint64 index = id - kSearchBenchFirstChat;
            QSharedPointer<Chat> chat = chats->getChatById(id);
            chat->setName(names.at(kSearchBenchContacts / 2 + int(index)));
            chat->setEncrypted(true);
            if (index % 2 == 0) {
                chat->setType(Chat::SingleChat);
                chat->setMembers({ChatMember{kSearchBenchFirstContact + index / 2, Chat::User, QString()},
                                  ChatMember{kSearchBenchSelf, Chat::User, QString()}});
            } else {
                chat->setType(Chat::GroupChat);
                chat->setMembers({ChatMember{kSearchBenchSelf, Chat::User, QString()}});
            }
            chat->setLoaded();
            held.append(chat);
        }
    }
    // None of the chats loaded yet, as after a start.
    void forgetChats()
    {
        held.clear();
        chats->clearCache();
    }

    ~SearchBenchWorld()
    {
        held.clear();
        ServiceRegistry::instance().remove<ChatRepository>();
        bed.tearDown();
    }
};

SearchBenchWorld* g_searchWorld = nullptr;

// The lists arrive; true once the rows of every contact and chat are there.
// The longest time the GUI thread was held by one step goes to the counters,
// and apart the step the lists come in and the one after it, where they are
// combined.
bool built(ContactAndChatListModel& model, benchmark::State& state, double& longestStepMs,
           double* listsStepMs = nullptr, double* combinedStepMs = nullptr)
{
    QElapsedTimer step;
    step.start();
    emit g_searchWorld->bed.repository->contactListLoaded(g_searchWorld->contactIds);
    emit g_searchWorld->chats->chatListLoaded(g_searchWorld->chatIds);
    const double listsMs = step.nsecsElapsed() / 1e6;
    longestStepMs = std::max(longestStepMs, listsMs);
    if (listsStepMs)
        *listsStepMs = std::max(*listsStepMs, listsMs);
    const int expected = kSearchBenchContacts / 2 + kSearchBenchChats;
    QElapsedTimer waited;
    waited.start();
    bool first = true;
    while (model.rowCount() != expected) {
        if (waited.elapsed() > 20000) {
            state.SkipWithError(qPrintable(QStringLiteral("%1 rows of %2").arg(model.rowCount()).arg(expected)));
            return false;
        }
        g_searchWorld->bed.test.core->onCoreThread([] {});
        step.start();
        QCoreApplication::processEvents();
        const double stepMs = step.nsecsElapsed() / 1e6;
        longestStepMs = std::max(longestStepMs, stepMs);
        if (first && combinedStepMs)
            *combinedStepMs = std::max(*combinedStepMs, stepMs);
        first = false;
    }
    return true;
}

// The recipients' list of the whole world, filtered by a proxy.
struct Recipients
{
    bool load(benchmark::State& state)
    {
        g_searchWorld->forgetChats();
        g_searchWorld->loadChats();
        proxy.setSourceModel(&model);
        double longestStepMs = 0;
        return built(model, state, longestStepMs);
    }

    ContactAndChatListModel model;
    ContactAndChatListProxyModel proxy;
};

void BM_RecipientsBuilt(benchmark::State& state)
{
    double longestStepMs = 0;
    double listsStepMs = 0;
    double combinedStepMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_searchWorld->forgetChats();
        g_searchWorld->loadChats();
        auto model = std::make_unique<ContactAndChatListModel>();
        ContactAndChatListProxyModel proxy;
        proxy.setSourceModel(model.get());
        proxy.setFilters({{QStringLiteral("nameFilter"), QStringLiteral("a")}});
        state.ResumeTiming();
        if (!built(*model, state, longestStepMs, &listsStepMs, &combinedStepMs))
            return;
        benchmark::DoNotOptimize(proxy.rowCount());
        state.PauseTiming();
        proxy.setSourceModel(nullptr);
        model.reset();
        state.ResumeTiming();
    }
    state.counters["longest_step_ms"] = longestStepMs;
    // The turn the lists arrive in, of which the longest step may be another.
    state.counters["lists_step_ms"] = listsStepMs;
    state.counters["next_step_ms"] = combinedStepMs;
}

BENCHMARK(BM_RecipientsBuilt)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecipientsSearchKeystroke(benchmark::State& state)
{
    Recipients recipients;
    if (!recipients.load(state))
        return;
    ContactAndChatListModel& model = recipients.model;
    ContactAndChatListProxyModel& proxy = recipients.proxy;
    size_t term = 0;
    for (auto _ : state) {
        proxy.setFilters({{QStringLiteral("nameFilter"), QLatin1String(kSearchBenchTerms[term])}});
        benchmark::DoNotOptimize(proxy.rowCount());
        term = (term + 1) % std::size(kSearchBenchTerms);
    }
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_RecipientsSearchKeystroke)->Unit(benchmark::kMillisecond);

// A letter that lengthens the text ("an", then "ann") after a contact came
// between the two keys as one inserted row: only the first key's matches and
// the new row are tested again.
void BM_RecipientsNarrowingAfterARowCame(benchmark::State& state)
{
    Recipients recipients;
    if (!recipients.load(state))
        return;
    ContactAndChatListModel& model = recipients.model;
    ContactAndChatListProxyModel& proxy = recipients.proxy;
    constexpr qint64 kCame = kSearchBenchFirstContact + kSearchBenchContacts;
    for (auto _ : state) {
        state.PauseTiming();
        proxy.setFilters({{QStringLiteral("nameFilter"), QStringLiteral("an")}});
        benchmark::DoNotOptimize(proxy.rowCount());
        const QSharedPointer<Contact> came = g_searchWorld->bed.contact(kCame, QStringLiteral("anna came"));
        emit g_searchWorld->bed.repository->contactAdded(came);
        state.ResumeTiming();
        proxy.setFilters({{QStringLiteral("nameFilter"), QStringLiteral("ann")}});
        benchmark::DoNotOptimize(proxy.rowCount());
        state.PauseTiming();
        emit g_searchWorld->bed.repository->contactRemoved(came);
        state.ResumeTiming();
    }
    state.counters["rows"] = model.rowCount();
    state.counters["shown"] = proxy.rowCount();
}
BENCHMARK(BM_RecipientsNarrowingAfterARowCame)->Unit(benchmark::kMillisecond);

void BM_PlainProxySearchKeystrokeReference(benchmark::State& state)
{
    QStringListModel names(g_searchWorld->names);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&names);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    size_t term = 0;
    for (auto _ : state) {
        proxy.setFilterFixedString(QLatin1String(kSearchBenchTerms[term]));
        benchmark::DoNotOptimize(proxy.rowCount());
        term = (term + 1) % std::size(kSearchBenchTerms);
    }
    state.counters["rows"] = names.rowCount();
}
BENCHMARK(BM_PlainProxySearchKeystrokeReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    SearchBenchWorld world;
    if (!world.ready) {
        std::fprintf(stderr, "the repositories did not start\n");
        return 1;
    }
    g_searchWorld = &world;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_RecipientsSearchKeystroke", "BM_PlainProxySearchKeystrokeReference");
    std::printf("goal: BM_RecipientsSearchKeystroke within 50 ms, longest_step_ms within 16\n");
    return 0;
}
