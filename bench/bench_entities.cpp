// Memory of the desktop's entity cache: 1000 chats with 10 members each and
// 1000 contacts, mapped from full transfer records and held as the
// repositories hold them (a QCache of 1000 shared pointers), beside a bare
// QSharedPointer<QObject> per id in the same kind of cache, measured in the
// same run. Heap bytes come from the allocator's own count (mallinfo2), so
// they include Qt's string and list data. Prints bytes per entity and the
// ratio to the reference.
#include "repositories/mapper.h"

#include <benchmark/benchmark.h>

#include <QCache>
#include <QObject>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Each benchmark wraps the building of one full cache in a lambda and passes it to measureCache,
// which reads the heap before and after the lambda and divides the growth by kEntities. The result
// goes into the benchmark's counters and, under a short name, into g_bytesPerEntity. After the
// run, main reads that map to set the two entity caches against the bare-object one, so the names
// used when storing and when reading must match.
constexpr int kEntities = 1000;
constexpr int kMembers = 10;

std::map<std::string, double> g_bytesPerEntity;

// The count covers the whole process, so anything else allocated between two readings would be
// charged to the cache.
size_t heapInUse() { return mallinfo2().uordblks; }

CoreApi::StringResult benchText(const QString& text)
{
    CoreApi::StringResult result;
    result.value = text;
    return result;
}

ChatDTO benchChatDto(qint64 id)
{
    ChatDTO dto;
    dto.chatId = id;
    dto.chatType.type = CoreApi::GroupChat;
    // arg() builds a new string for each id, so every chat pays for its own text buffer.
    dto.name = benchText(QStringLiteral("Project group number %1").arg(id));
    // The id drives the variation, so runs are repeatable: chat 10 gets 10 % 7 = 3 unread
    // messages, is muted and has a draft.
    dto.unreadMessageCount.value = int(id % 7);
    dto.muted.value = id % 2 == 0;
    dto.joined.value = true;
    dto.draft.draft.text = id % 10 == 0 ? QStringLiteral("unfinished text") : QString();
    for (int i = 0; i < kMembers; ++i) {
        // Chat 3 gets members 300 to 309. The ranges of two chats stay apart only while kMembers
        // is at most 100.
        dto.memberIds.list.append(id * 100 + i);
        CoreApi::ChatMemberInfoResult info;
        info.info.role = i == 0 ? CoreApi::ChatMemberAdmin : CoreApi::ChatMemberUser;
        // Grows in step with memberIds, so index i means the same member in both lists.
        dto.memberInfos.append(info);
    }
    dto.creationDate.value = QDateTime::fromMSecsSinceEpoch(1700000000000 + id, Qt::UTC);
    return dto;
}

ContactDTO benchContactDto(qint64 id)
{
    ContactDTO dto;
    dto.contactId = id;
    dto.displayName = benchText(QStringLiteral("Firstname Lastname %1").arg(id));
    dto.company = benchText(QStringLiteral("Company Ltd"));
    dto.hasAvatar.value = true;
    CoreApi::Credential login;
    login.type = 0;
    login.original = QStringLiteral("user%1").arg(id);
    CoreApi::Credential phone;
    phone.type = 1;
    // Pads the id with zeros to six digits, so 42 becomes 000042 and all the numbers have equal
    // length.
    phone.original = QStringLiteral("+4915100%1").arg(id, 6, 10, QLatin1Char('0'));
    dto.knownCredentials.value = {login, phone};
    return dto;
}

// fill must return a cache made with new; ownership passes to this function, which deletes it in
// every iteration. The temporaries of fill are gone before the second reading, so only what the
// cache keeps alive is counted. A growth of 2,000,000 bytes gives 2000 per entity.
template <typename Fill>
void measureCache(benchmark::State& state, const char* name, Fill fill)
{
    double bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto* cache = fill();
        const size_t after = heapInUse();
        bytes = double(after - before) / kEntities;
        benchmark::DoNotOptimize(cache);
        // Freeing the cache is kept out of the time, but it has to happen before the next
        // iteration takes its first reading.
        state.PauseTiming();
        delete cache;
        state.ResumeTiming();
    }
    state.counters["bytes_per_entity"] = bytes;
    // A later run under the same name overwrites the value, so the last one stands.
    g_bytesPerEntity[name] = bytes;
}

void BM_ChatCache(benchmark::State& state)
{
    measureCache(state, "chat", [] {
        auto* cache = new QCache<qint64, QSharedPointer<Chat>>(kEntities);
        for (qint64 id = 1; id <= kEntities; ++id) {
            auto chat = QSharedPointer<Chat>::create(id);
            chat->setLoading();
            mapChat(chat, benchChatDto(id));
            // The cache owns the heap-allocated pointer. At cost 1 each, 1000 entries just fill
            // the limit of kEntities; a higher cost or a smaller limit would evict chats and lower
            // the figure.
            cache->insert(id, new QSharedPointer<Chat>(chat), 1);
        }
        return cache;
    });
}
BENCHMARK(BM_ChatCache)->Unit(benchmark::kMillisecond);

void BM_ContactCache(benchmark::State& state)
{
    measureCache(state, "contact", [] {
        auto* cache = new QCache<qint64, QSharedPointer<Contact>>(kEntities);
        for (qint64 id = 1; id <= kEntities; ++id) {
            auto contact = QSharedPointer<Contact>::create(id);
            contact->setLoading();
            mapContact(contact, benchContactDto(id));
            cache->insert(id, new QSharedPointer<Contact>(contact), 1);
        }
        return cache;
    });
}
BENCHMARK(BM_ContactCache)->Unit(benchmark::kMillisecond);

void BM_BareObjectCache(benchmark::State& state)
{
    measureCache(state, "reference", [] {
        auto* cache = new QCache<qint64, QSharedPointer<QObject>>(kEntities);
        for (qint64 id = 1; id <= kEntities; ++id)
            cache->insert(id, new QSharedPointer<QObject>(QSharedPointer<QObject>::create()), 1);
        return cache;
    });
}
BENCHMARK(BM_BareObjectCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // operator[] yields 0 for a benchmark that a command-line filter left out, hence the guard
    // against dividing by zero below.
    const double reference = g_bytesPerEntity["reference"];
    for (const char* name : {"chat", "contact"}) {
        const double bytes = g_bytesPerEntity[name];
        std::printf("cached %s (%s): %.0f bytes per entity; bare QSharedPointer<QObject>: %.0f; ratio %.2f\n", name,
                    name[1] == 'h' ? "10 members" : "four texts and an avatar URL", bytes, reference,
                    reference > 0 ? bytes / reference : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
