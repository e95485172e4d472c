// The message repository and the last message provider on the GUI thread:
// - a loaded attachment with 1000 cached entries, the replies to it found
//   through the reply index against a walk of the whole cache;
// - one progress tick of an attachment (cached entry, progress, messageChanged
//   heard by a last message provider of 10,000 chats), whose GUI time must
//   stay under 1 ms so that 100 ticks a second leave the GUI free;
// - the provider with 10,000 chats: a burst of 1000 messageChanged and one of
//   1000 contactDataChanged through its indexes, against the walk of every
//   chat, on the same records, in the same run (goal: under 16 ms a burst).

#include "ratioreporter.h"

#include "entries/attachmentmessageentry.h"
#include "models/messageentrytypes.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "repositories/entitycache.h"
#include "repositories/lastmessageprovider.h"
#include "repositories/messagerepository.h"
#include "serviceregistry.h"
#include "services/chatservice.h"
#include "support/desktop/fakemessagerepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>

#include <cstdio>

namespace {

constexpr qint64 kBenchAttachmentId = 7;
constexpr int kBenchCachedEntries = 1000;
constexpr int kBenchChats = 10000;
constexpr int kBenchBurst = 1000;

// 999 text entries, every hundredth replying to the attachment.
MessageEntry* benchReply(qint64 id)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(id);
    ghost.type = MessageEntry::Text;
    ghost.replyMessageId = {CoreApi::APIResult::Ok, id % 100 == 0 ? kBenchAttachmentId : id - 1};
    return MessageEntry::create(ghost);
}
constexpr qint64 kBenchFirstReply = 100;
constexpr qint64 kBenchEndReply = kBenchFirstReply + kBenchCachedEntries - 1;

AttachmentData benchAttachmentData()
{
    AttachmentData data;
    data.messageId = kBenchAttachmentId;
    data.filePath = {CoreApi::APIResult::Ok, QStringLiteral("/files/report.pdf")};
    data.contentState = {CoreApi::APIResult::Ok, 3};
    return data;
}

void BM_AttachmentLoadedReplyIndex(benchmark::State& state)
{
    MessageRepository repository(nullptr, nullptr);
    const QSharedPointer<MessageEntry> attachment = repository.cacheEntry(new AttachmentMessageEntry(kBenchAttachmentId));
    for (qint64 id = kBenchFirstReply; id < kBenchEndReply; ++id)
        repository.cacheEntry(benchReply(id));
    int replies = 0;
    QObject::connect(&repository, &IMessageRepository::messageChanged, [&replies](qlonglong) { ++replies; });
    const AttachmentData data = benchAttachmentData();
    for (auto _ : state) {
        attachment->setLoadState(ILoadable::Loading);
        repository.onAttachmentDataLoaded(data);
    }
    state.SetLabel(std::to_string(replies / std::max<int64_t>(1, state.iterations())) + " signals per load");
}

// The walk of every cached entry, with the same work on the attachment.
void BM_AttachmentLoadedCacheWalk(benchmark::State& state)
{
    EntityCache<MessageEntry> cache;
    cache.setMaxCost(kBenchCachedEntries);
    const auto attachment = QSharedPointer<AttachmentMessageEntry>::create(kBenchAttachmentId);
    cache.insert(attachment);
    for (qint64 id = kBenchFirstReply; id < kBenchEndReply; ++id)
        cache.insert(QSharedPointer<MessageEntry>(benchReply(id)));
    FakeEntryRepository emitter;
    int replies = 0;
    const AttachmentData data = benchAttachmentData();
    for (auto _ : state) {
        attachment->setLoadState(ILoadable::Loading);
        const QSharedPointer<MessageEntry> found = cache.find(kBenchAttachmentId);
        found.dynamicCast<AttachmentMessageEntry>()->setAttachmentData(data);
        found->setLoadState(ILoadable::Loaded);
        emit emitter.messageChanged(0);
        for (const QSharedPointer<MessageEntry>& cached : cache.entities()) {
            if (cached->replyMessageId() == kBenchAttachmentId) {
                ++replies;
                emit emitter.messageChanged(0);
            }
        }
    }
    benchmark::DoNotOptimize(replies);
}

QSharedPointer<MessageEntry> benchLastMessage(qint64 chatId)
{
    MessageEntry::GhostDataType ghost = MessageEntry::GhostDataType::absent(1000000 + chatId);
    ghost.type = MessageEntry::Text;
    ghost.chatId = {CoreApi::APIResult::Ok, chatId};
    // Ten chats per sender.
    ghost.senderId = {CoreApi::APIResult::Ok, 1 + chatId / 10};
    ghost.text = {CoreApi::APIResult::Ok, QStringLiteral("hello")};
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

// The provider over a fake message repository and a contact repository
// without a core, both registered while it lives.
struct BenchProvider
{
    BenchProvider()
    {
        ServiceRegistry::instance().add<ContactRepository>(contacts);
        ServiceRegistry::instance().add<IMessageRepository>(messages);
        provider = std::make_unique<LastMessageProvider>();
        for (qint64 chatId = 1; chatId <= kBenchChats; ++chatId)
            emit messages->lastChatMessageChanged(chatId, benchLastMessage(chatId));
    }
    ~BenchProvider()
    {
        provider.reset();
        ServiceRegistry::instance().remove<IMessageRepository>();
        ServiceRegistry::instance().remove<ContactRepository>();
    }

    ContactRepository* contacts = new ContactRepository(nullptr);
    FakeEntryRepository* messages = new FakeEntryRepository;
    std::unique_ptr<LastMessageProvider> provider;
};

void BM_ProviderBurstIndexed(benchmark::State& state)
{
    BenchProvider bench;
    int emitted = 0;
    QObject::connect(bench.provider.get(), &LastMessageProvider::lastMessageInfoChanged, [&emitted](qlonglong) {
        ++emitted;
    });
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (int k = 0; k < kBenchBurst; ++k)
                emit bench.messages->messageChanged(1000000 + 1 + (k * 7) % kBenchChats);
        } else {
            for (int k = 0; k < kBenchBurst; ++k)
                emit bench.contacts->contactDataChanged(QSharedPointer<Contact>::create(1 + (k * 7) % (kBenchChats / 10)));
        }
    }
    benchmark::DoNotOptimize(emitted);
}

// The walks of every chat, over the same records.
void BM_ProviderBurstWalk(benchmark::State& state)
{
    struct Entry
    {
        QSharedPointer<MessageEntry> message;
        QSharedPointer<Contact> sender;
        QSharedPointer<Contact> serviceContact;
    };
    QHash<qint64, Entry> entries;
    for (qint64 chatId = 1; chatId <= kBenchChats; ++chatId) {
        const QSharedPointer<MessageEntry> message = benchLastMessage(chatId);
        entries.insert(chatId, {message, QSharedPointer<Contact>::create(message->senderId()), {}});
    }
    FakeEntryRepository emitter;
    int emitted = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (int k = 0; k < kBenchBurst; ++k) {
                const qint64 messageId = 1000000 + 1 + (k * 7) % kBenchChats;
                for (const Entry& entry : entries) {
                    if (entry.message && entry.message->id() == messageId) {
                        ++emitted;
                        emit emitter.messageChanged(0);
                        break;
                    }
                }
            }
        } else {
            for (int k = 0; k < kBenchBurst; ++k) {
                const auto contact = QSharedPointer<Contact>::create(1 + (k * 7) % (kBenchChats / 10));
                for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                    if ((it->sender && it->sender->id() == contact->id())
                        || (it->serviceContact && it->serviceContact->id() == contact->id())) {
                        ++emitted;
                        emit emitter.messageChanged(0);
                    }
                }
            }
        }
    }
    benchmark::DoNotOptimize(emitted);
}

// One progress tick as the GUI thread sees it, with the provider listening.
void BM_ProgressTickGuiTime(benchmark::State& state)
{
    BenchProvider bench;
    const auto attachment = QSharedPointer<AttachmentMessageEntry>::create(kBenchAttachmentId);
    bench.messages->cache.insert(kBenchAttachmentId, attachment);
    ChatService service(nullptr);
    double progress = 0;
    for (auto _ : state) {
        progress = progress >= 1 ? 0 : progress + 0.01;
        service.setAttachmentMessageContentProgress(kBenchAttachmentId, progress);
    }
}

}  // namespace

BENCHMARK(BM_AttachmentLoadedReplyIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttachmentLoadedCacheWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProviderBurstIndexed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProviderBurstWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProgressTickGuiTime)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The repositories without a core report it at each use.
    QLoggingCategory::setFilterRules(QStringLiteral("*.critical=false\n*.warning=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_AttachmentLoadedReplyIndex", "BM_AttachmentLoadedCacheWalk");
    reporter.printRatio("BM_ProviderBurstIndexed/0", "BM_ProviderBurstWalk/0/iterations:5");
    reporter.printRatio("BM_ProviderBurstIndexed/1", "BM_ProviderBurstWalk/1/iterations:5");
    std::printf("Goals: a burst under 16 ms; a progress tick under 1 ms of GUI time\n");
    benchmark::Shutdown();
    return 0;
}
