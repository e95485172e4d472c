// The messages model receiving 10,000 live messages in packs of 100 into a
// container of 10,000 chats, beside the same rows written by the message
// storage alone in 100 batches, in one run. Goal: stored and announced in
// under 1 s.
//
// BENCH_MESSAGES sets the number of live messages (default 10000); BENCH_DIR
// is the scratch directory (/tmp).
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

namespace {

// As many chats as live messages by default, so a run touches each chat once and the model cannot
// gain from repeated chats.
constexpr int kReceivingBenchChats = 10000;
// Sets the batch size of the storage baseline. The model is not given this number; its calls carry
// a flag that says whether more messages follow.
constexpr int kReceivingBenchPack = 100;

const int g_receivingBenchCount = benchSizeFromEnvironment("BENCH_MESSAGES", 10000);

// Sender and chat correspond one to one: chat 7 has "sender-7" as its only other party.
QByteArray receivingBenchSender(int chat) { return "sender-" + QByteArray::number(chat); }

// A fresh container with the chats and one sender per single chat.
struct ReceivingBenchProfile
{
    // Contact 1 is "me", so the sender of chat n is contact n + 1. That is why the container is
    // made with one more than the number of chats, and why the baseline writes contactId as chatId
    // + 1.
    ReceivingBenchProfile()
        : dir(benchScratchDirectory() + QStringLiteral("/receiving-XXXXXX"))
    {
        container = makeBenchMessagesContainer(dir.filePath(QStringLiteral("container.bin")),
                                               kReceivingBenchChats, kReceivingBenchChats + 1);
        if (!container)
            return;
        QSqlDatabase db = container->database();
        storage = std::make_shared<LocalMessagesStorage>(nullptr, db, container, nullptr);
        if (!storage->initialize())
            return;
        contactsModel = std::make_shared<FakeContactIdHashConverter>(1, QByteArrayLiteral("me"));
        for (int chat = 1; chat <= kReceivingBenchChats; ++chat) {
            contactsModel->addContact(chat + 1, receivingBenchSender(chat));
            // The messages built below carry a sender and no chat id, so this member list is what
            // links a sender to its chat.
            chatInfo->addChat(chat, 0).membersHashes = {receivingBenchSender(chat)};
        }
        api->initialize();
        contactsModel->initialize();
        ready = true;
    }

    // Declared first, so the directory is deleted after the storage and container members have
    // been released.
    QTemporaryDir dir;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<FakeMessageSendReceiverApi> api = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<FakeContactIdHashConverter> contactsModel;
    std::shared_ptr<FakeChatInfo> chatInfo = std::make_shared<FakeChatInfo>();
    bool ready = false;
};

// Builds live message n. The chat follows from n by remainder: 1 gives chat 2, 9999 gives chat
// 10,000 and 10,000 gives chat 1.
CoreApi::ApiV2::DownloadedMessage receivingBenchMessage(qint64 n)
{
    const int chat = 1 + static_cast<int>(n % kReceivingBenchChats);
    CoreApi::ApiV2::DownloadedMessage message;
    message.attributes.mimeType = "com.zorvek.textmessage";
    // The text carries a closing zero byte as part of its content.
    message.attributes.text = QByteArray("live message ") + QByteArray::number(n) + '\0';
    message.senderMessageId = n;
    message.senderId = receivingBenchSender(chat);
    // The same number that the storage baseline uses as the row's date in milliseconds, so both
    // sides write messages a millisecond apart.
    message.messageId = 1600000000000LL + n;
    message.fileServerMessageId = n;
    message.serverMessageId = n;
    return message;
}

// Each iteration receives into a new container, so rows from an earlier one do not slow it down.
// Set-up, checks and teardown run with the timer paused.
void BM_UserMessagesModelReceivePacks(benchmark::State& state)
{
    // Starts at 1, so that no message has the id 0, and moves on by the number of messages: 1,
    // 10,001, 20,001.
    qint64 base = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<ReceivingBenchProfile>();
        if (!profile->ready) {
            state.SkipWithError("no storage");
            return;
        }
        std::shared_ptr<FakeChatInfo> info = profile->chatInfo;
        auto model = std::make_shared<UserMessagesModel>(nullptr, profile->api, profile->storage, nullptr,
                                                         profile->contactsModel, profile->container, nullptr, nullptr,
                                                         ChatInfoProvider({}, [info] { return info; }), nullptr);
        model->initialize();
        int announced = 0;
        // Counts the announcements, which the check after the timed part compares with the number
        // of messages sent in.
        QObject::connect(model.get(), &UserMessagesModel::callbackMessageAdded, model.get(),
                         [&announced](qlonglong, qlonglong) { ++announced; });
        // Built in advance, so that putting the messages together is not counted as receiving
        // them.
        std::vector<CoreApi::ApiV2::DownloadedMessage> messages;
        for (int i = 0; i < g_receivingBenchCount; ++i)
            messages.push_back(receivingBenchMessage(base + i));
        state.ResumeTiming();
        // The last argument is true while more messages follow and false for the final one: with
        // 10,000 messages, i = 9999 passes false.
        for (int i = 0; i < g_receivingBenchCount; ++i)
            model->onMessageReceivedNotify(static_cast<qulonglong>(base + i), messages[static_cast<size_t>(i)],
                                           i + 1 < g_receivingBenchCount);
        state.PauseTiming();
        // No events are processed between the last call and this check, so the announcements have
        // to be made within the calls themselves. The measured time thus covers storing and
        // announcing.
        if (announced != g_receivingBenchCount)
            state.SkipWithError("not every message was announced");
        // The model is shut down and released before the profile, whose storage and container it
        // works on. Releasing the profile also removes its directory, so the disk does not fill up
        // over the iterations.
        model->deInitialize();
        model.reset();
        profile.reset();
        base += g_receivingBenchCount;
        state.ResumeTiming();
    }
}

// Writes for each message the row and two status entries, with no model involved, as the yardstick
// for the receiving benchmark.
void BM_StorageWritesSameRowsInBatches(benchmark::State& state)
{
    qint64 base = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<ReceivingBenchProfile>();
        if (!profile->ready) {
            state.SkipWithError("no storage");
            return;
        }
        state.ResumeTiming();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < g_receivingBenchCount; ++i) {
            // A batch opens at i = 0, 100, 200 and so on, and closes at 99, 199 and so on. The
            // second condition closes a short last batch: with 250 messages the third one runs
            // from 200 to 249.
            if (i % kReceivingBenchPack == 0)
                profile->storage->beginBatchTransaction();
            const qint64 n = base + i;
            NewMessageInfo row;
            // The same rule as in receivingBenchMessage, so message n lands in the same chat on
            // both sides; n = 1 is chat 2 and contact 3.
            row.chatId = 1 + n % kReceivingBenchChats;
            row.contactId = row.chatId + 1;
            row.text = QStringLiteral("live message %1").arg(n);
            row.dateTime = QDateTime::fromMSecsSinceEpoch(1600000000000LL + n);
            row.senderMessageId = n;
            row.senderHash = receivingBenchSender(static_cast<int>(row.chatId));
            row.serverMessageId = n;
            qint64 id = 0;
            profile->storage->addNewMessage(row, id, false);
            profile->storage->setMessageStatus(n, row.senderHash, now, 1);
            profile->storage->addMessageStatus(n, row.senderHash, now, 4);
            if (i % kReceivingBenchPack == kReceivingBenchPack - 1 || i + 1 == g_receivingBenchCount)
                profile->storage->endBatchTransaction();
        }
        state.PauseTiming();
        profile.reset();
        base += g_receivingBenchCount;
        state.ResumeTiming();
    }
}

}  // namespace

// The fixed count limits how often the costly set-up runs and adds "/iterations:3" to the names
// used in main.
BENCHMARK(BM_UserMessagesModelReceivePacks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorageWritesSameRowsInBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.*.critical=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_UserMessagesModelReceivePacks/iterations:3", "BM_StorageWritesSameRowsInBatches/iterations:3");
    // Absent when a command line filter left the benchmark out, in which case the goal line is not
    // printed.
    const auto receive = reporter.times().find("BM_UserMessagesModelReceivePacks/iterations:3");
    if (receive != reporter.times().end())
        std::printf("%d live messages stored and announced: %.1f ms (goal: under 1000 ms)\n", g_receivingBenchCount,
                    receive->second);
    benchmark::Shutdown();
    return 0;
}
