// The chats controller's filtered chat list over 5,000 chats, single chats
// with a named contact and a phone number and groups with a stored name mixed
// half and half, per keystroke, against a plain case-insensitive indexOf over
// 5,000 names in the same run. Goal: one keystroke's list within one frame
// (16 ms).
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/chatscontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/callmodelinterface.h"
#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"
#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakeusermessagesmodel.h"
#include "support/inmemorycontactsmodel.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <memory>

using namespace CoreApi;

namespace {

// Builds one in-memory chats controller and times its filtered list against a bare search through
// the same display names. The fake contacts, chats and messages are filled and initialized first,
// then handed to the controller, which is initialized last. Both benchmarks take that one profile
// from a function-local static, so its construction falls outside their timed loops and they see
// the same names. main finds the results again by benchmark name to print the ratio and the time
// of one keystroke.
constexpr int kChats = 5000;
// A keystroke into the search field: matches one single chat in nine.
const char kFilter[] = "contact 1";

// One object serves both the chat list and the per-chat details, answering from containers in
// memory. The using lines keep the FakeChatInfo overloads visible; the getChatName declared below
// would otherwise hide the others of that name.
class BenchChatsModel : public FakeChatsModel, public FakeChatInfo
{
public:
    QList<qint64> order;
    // Chat id to contact id, for single chats only. A chat that is in chats but not here counts as
    // one without a peer.
    QHash<qint64, qint64> peers;

    using FakeChatInfo::getChatIdOnServer;
    using FakeChatInfo::getChatName;

    void getChatsList(QList<qint64>& ids) override { ids = order; }
    bool containsChat(qint64 chatId) override { return chats.contains(chatId); }
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override
    {
        const auto found = peers.constFind(chatId);
        // Two failures are told apart: 3 for a chat that exists but has no peer, such as group
        // 10002, and 1 for an unknown id. contactId is left untouched in both.
        if (found == peers.constEnd())
            return chats.contains(chatId) ? 3 : 1;
        contactId = found.value();
        return 0;
    }
    // Fills in the type only; the properties argument stays as the caller passed it.
    int getChatType(qint64 chatId, int& type, ChatProperties&) override
    {
        const auto found = chats.constFind(chatId);
        if (found == chats.constEnd())
            return 1;
        type = found->type;
        return 0;
    }
    int getChatName(qint64 chatId, QString& name) override
    {
        const auto found = chats.constFind(chatId);
        if (found == chats.constEnd())
            return 1;
        name = found->name;
        return 0;
    }
};

// Holds no call records: a look-up gives an empty optional and the deletions do nothing.
class BenchCallModel : public CallModelInterface
{
public:
    BenchCallModel() : CallModelInterface(true) {}
    utility::optional<CallRecordEntity> getCallRecordByCallId(const QString&) override { return {}; }
    void deleteCallHistoryRecord(qint64) override {}
    void deleteChatCallHistoryRecords(qint64) override {}
};

class BenchPacker : public StoragePackerInterface
{
public:
    bool pack(FileGeneratedInterface&) override { return false; }
};

class BenchRestorer : public StorageRestorerInterface
{
public:
    bool restore(FileGeneratedInterface&) override { return false; }
};

struct ChatsControllerProfile
{
    ChatsControllerProfile()
    {
        for (qint64 i = 1; i <= kChats; ++i) {
            const qint64 chatId = 10000 + i;
            // Odd numbers become single chats and even ones groups, 2,500 of each. Number 1 gives
            // chat 10001 with contact 100001, whose name is stored on the contact; number 2 gives
            // group 10002, whose name is stored on the chat.
            if (i % 2) {
                const qint64 contactId = 100000 + i;
                contacts->contacts[contactId].displayName = QStringLiteral("Alice Contact %1").arg(i);
                // The number is padded with zeros to seven digits, so the phone numbers differ but
                // have equal length.
                contacts->contacts[contactId].credentials = {{1, QStringLiteral("+1555%1").arg(i, 7, 10, QChar('0'))}};
                chats->addChat(chatId, 0);
                chats->peers[chatId] = contactId;
            } else {
                chats->addChat(chatId, 1, chatId).name = QStringLiteral("Group Chat %1").arg(i);
            }
            chats->order << chatId;
            names << (i % 2 ? contacts->contacts[100000 + i].displayName : chats->chats[chatId].name);
        }
        // These run before the controller is constructed, so it receives initialized components.
        // The element type is spelled out because the pointers have different classes and a bare
        // braced list would not deduce one.
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{contacts.get(), chats.get(), messages.get(),
                                                                     container.get(), calls.get(), packer.get(),
                                                                     restorer.get()})
            c->initialize();
        // The contacts object is passed twice because it fills two constructor parameters.
        controller = std::make_shared<ChatsController>(nullptr, nullptr, nullptr, contacts, contacts, chats, messages,
                                                       container, calls, packer, restorer, dispatcher);
        controller->initialize();
    }

    std::shared_ptr<InMemoryContactsModel> contacts = std::make_shared<InMemoryContactsModel>();
    std::shared_ptr<BenchChatsModel> chats = std::make_shared<BenchChatsModel>();
    std::shared_ptr<FakeUserMessagesModel> messages = std::make_shared<FakeUserMessagesModel>();
    std::shared_ptr<CryptoContainer> container = std::make_shared<CryptoContainer>(nullptr, nullptr, QString());
    std::shared_ptr<BenchCallModel> calls = std::make_shared<BenchCallModel>();
    std::shared_ptr<BenchPacker> packer = std::make_shared<BenchPacker>();
    std::shared_ptr<BenchRestorer> restorer = std::make_shared<BenchRestorer>();
    std::shared_ptr<StateDispatcher> dispatcher = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<ChatsController> controller;
    QStringList names;
};

ChatsControllerProfile& profile()
{
    // Built on the first call, when main has already created the application and set the logging
    // rules.
    static ChatsControllerProfile instance;
    return instance;
}

void BM_ChatsControllerFilteredList(benchmark::State& state)
{
    ChatsControllerProfile& p = profile();
    const QString filter = QString::fromLatin1(kFilter);
    int found = 0;
    for (auto _ : state) {
        const QList<qint64> ids = p.controller->getChatsListFiltered2(filter, QStringLiteral("Private messages"));
        found = ids.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::to_string(found) + " chats");
}

void BM_PlainIndexOfOverNames(benchmark::State& state)
{
    ChatsControllerProfile& p = profile();
    const QString filter = QString::fromLatin1(kFilter);
    int found = 0;
    for (auto _ : state) {
        // Reset each round so that the label shows one pass. The filter hits the odd numbers
        // starting with 1: 1 + 5 + 50 + 500 = 556 names; no group name contains it.
        found = 0;
        for (const QString& name : p.names)
            found += name.indexOf(filter, 0, Qt::CaseInsensitive) != -1;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::to_string(found) + " names");
}

}  // namespace

// The fixed iteration count becomes part of the reported name, as "/iterations:20". main looks
// results up by that full name, so change both together.
BENCHMARK(BM_ChatsControllerFilteredList)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainIndexOfOverNames)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.*.info=false\ndefault.warning=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ChatsControllerFilteredList/iterations:20", "BM_PlainIndexOfOverNames/iterations:20");
    const auto keystroke = reporter.times().find("BM_ChatsControllerFilteredList/iterations:20");
    // The entry is missing when a command-line filter leaves this benchmark out; then the line is
    // not printed.
    if (keystroke != reporter.times().end())
        std::printf("one keystroke's filtered list over %d chats: %.2f ms (goal: within 16 ms)\n", kChats,
                    keystroke->second);
    benchmark::Shutdown();
    return 0;
}
