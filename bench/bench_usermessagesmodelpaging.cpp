// The messages model's pages over a container of 1,000,000 messages in 10
// chats of 100,000, every chat complete locally with consecutive server ids:
// the newest page (position 0, count 50) and a page of 50 anchored in the
// middle of a chat, each against the storage reads it is made of
// (getChatMessagesPage, getChatMessagesByDateTime before and after the anchor)
// measured in the same run; the page at the middle of a chat by its position
// from the newest against the storage's page read there, and where the
// middle message stands in its chat (what the conversation's scroll bar
// asks). Goal: the newest page under 16 ms.
//
// BENCH_MESSAGES sets the number of messages (default 1000000; filling the
// container takes a few minutes); BENCH_DIR is the scratch directory (/tmp).
#include "core/controllers/statedispatcher.h"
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
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kPagingBenchChats = 10;
// An even number, because the anchored page is split into two halves of 25.
constexpr int kPagingBenchPage = 50;

const int g_pagingBenchCount = benchSizeFromEnvironment("BENCH_MESSAGES", 1000000);

// Dates lie one second apart. The multiplication is done in 64 bits, since from n = 2,147,484 on
// the product no longer fits an int.
QDateTime pagingBenchDate(int n)
{
    return QDateTime::fromMSecsSinceEpoch(1600000000000LL + qint64(n) * 1000);
}

struct PagingBenchProfile
{
    // Builds the container, the storage and one model that the benchmarks share. An early return
    // leaves ready false and the benchmarks report an error.
    PagingBenchProfile()
        : dir(benchScratchDirectory() + QStringLiteral("/paging-XXXXXX"))
    {
        container =
            makeBenchMessagesContainer(dir.filePath(QStringLiteral("container.bin")), kPagingBenchChats, 2);
        if (!container)
            return;
        storage = std::make_shared<LocalMessagesStorage>(nullptr, container->database(), container, nullptr);
        if (!storage->initialize())
            return;
        storage->beginBatchTransaction();
        for (int n = 0; n < g_pagingBenchCount; ++n) {
            NewMessageInfo info;
            info.chatId = 1 + n % kPagingBenchChats;
            info.contactId = 2;
            info.text = QStringLiteral("message number %1 with a few words of text").arg(n);
            info.dateTime = pagingBenchDate(n);
            info.senderMessageId = 1000 + n;
            info.senderHash = "sender";
            // Dividing by the number of chats numbers each chat without gaps: messages 0 to 9 are
            // server id 1 of the ten chats, messages 10 to 19 are id 2, and message 999,999 is id
            // 100,000.
            info.serverMessageId = 1 + n / kPagingBenchChats;
            qint64 id = 0;
            if (!storage->addNewMessage(info, id, false))
                return;
            // The benchmarks read chat 1, so its ids are the ones kept. Entry k is message number
            // k * 10, oldest first.
            if (info.chatId == 1)
                chatIds.push_back(id);
        }
        storage->endBatchTransaction();
        // With at least 100 messages in the chat, a page of 50 fits on either side of the middle,
        // so both the anchored page and the one at the middle position can be full.
        if (chatIds.size() < 2 * kPagingBenchPage)
            return;
        contacts = std::make_shared<FakeContactIdHashConverter>(1, QByteArrayLiteral("me"));
        api->initialize();
        contacts->initialize();
        chatInfo->addChat(1, 1, 900);
        dispatcher->setOnlineState(true);
        std::shared_ptr<FakeChatInfo> info = chatInfo;
        model = std::make_shared<UserMessagesModel>(nullptr, api, storage, nullptr, contacts, container, nullptr,
                                                    dispatcher, ChatInfoProvider({}, [info] { return info; }),
                                                    nullptr);
        // The model is part of the profile here, so its own initialization decides whether the
        // benchmarks run.
        ready = model->initialize();
    }

    // With 100,000 messages in the chat this is entry 50,000.
    qint64 anchorId() const { return chatIds[chatIds.size() / 2]; }
    // Must name the same message as anchorId. Entry 50,000 of chat 1 is message 50,000 * 10 =
    // 500,000, and its date follows from that number.
    QDateTime anchorDate() const { return pagingBenchDate(static_cast<int>(chatIds.size() / 2) * kPagingBenchChats); }

    // Declared first, so the directory is deleted after the model, storage and container members
    // below have been released.
    QTemporaryDir dir;
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<FakeMessageSendReceiverApi> api = std::make_shared<FakeMessageSendReceiverApi>();
    std::shared_ptr<FakeContactIdHashConverter> contacts;
    std::shared_ptr<FakeChatInfo> chatInfo = std::make_shared<FakeChatInfo>();
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<UserMessagesModel> model;
    std::vector<qint64> chatIds;
    bool ready = false;
};

PagingBenchProfile& pagingBenchProfile()
{
    static PagingBenchProfile profile;
    return profile;
}

// Argument 0 asks for the newest page, 1 for the page around the anchor and 2 for the page at the
// middle position. BM_StoragePageReads uses the same numbers, so the ratios pair like with like.
void BM_UserMessagesModelPage(benchmark::State& state)
{
    PagingBenchProfile& p = pagingBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    const int kind = int(state.range(0));
    const int middle = int(p.chatIds.size() / 2);
    int answered = 0;
    bool complete = true;
    // The delegate writes to locals of this function, so an answer has to arrive before the
    // function returns. One that is not Ok or does not hold 50 ids clears complete for good.
    const auto delegate = ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& page) {
        ++answered;
        complete = complete && page.result == CoreApi::GetChatMessagesOk
                   && page.messagesIds.size() == kPagingBenchPage;
    });
    qint64 requestId = 1;
    for (auto _ : state) {
        // The page starts 25 places off the anchor, on the negative side, and spans 50, which puts
        // the anchor in its middle.
        if (kind == 1)
            p.model->requestChatMessagesFromMessageV4(requestId++, 1, p.anchorId(), -kPagingBenchPage / 2,
                                                      kPagingBenchPage, delegate);
        else
            p.model->requestChatMessagesFromLastV2(requestId++, 1, kind == 2 ? middle : 0, kPagingBenchPage,
                                                   delegate);
    }
    // The time counts for something when each request was answered by now, with a full page, and
    // the fake API holds no page request. Otherwise the run is marked as an error.
    if (!complete || answered != state.iterations() || !p.api->pageRequests.isEmpty())
        state.SkipWithError("a page was not answered locally");
}

// Reads the rows straight from the storage as the yardstick for the page of the same kind. Each
// kind reads 51 rows for a page of 50.
void BM_StoragePageReads(benchmark::State& state)
{
    PagingBenchProfile& p = pagingBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    const int kind = int(state.range(0));
    const int middle = int(p.chatIds.size() / 2);
    const QDateTime anchor = p.anchorDate();
    for (auto _ : state) {
        QList<MessagePtr> messages;
        if (kind == 2) {
            p.storage->getChatMessagesPage(1, middle, kPagingBenchPage + 1, messages);
        } else if (kind == 1) {
            // The sign of the count chooses the side of the anchor: 26 rows on the older side
            // here, then 25 newer ones with the negative count, 51 together.
            p.storage->getChatMessagesByDateTime(1, anchor, kPagingBenchPage / 2 + 1, messages);
            QList<MessagePtr> newer;
            p.storage->getChatMessagesByDateTime(1, anchor, -(kPagingBenchPage / 2), newer);
            messages += newer;
        } else {
            p.storage->getChatMessagesPage(1, 0, kPagingBenchPage + 1, messages);
        }
        benchmark::DoNotOptimize(messages.size());
    }
}

void BM_ChatMessagesPlace(benchmark::State& state)
{
    PagingBenchProfile& p = pagingBenchProfile();
    if (!p.ready) {
        state.SkipWithError("no storage");
        return;
    }
    bool right = true;
    for (auto _ : state) {
        const CoreApi::ChatMessagesPlace place = p.model->getChatMessagesPlace(1, p.anchorId());
        // For 100,000 messages the anchor is entry 50,000, so entries 50,001 to 99,999 are newer:
        // 100,000 - 50,000 - 1 = 49,999. One wrong answer keeps right false to the end.
        right = right && place.found && place.total == qint64(p.chatIds.size())
                && place.newer == qint64(p.chatIds.size() - p.chatIds.size() / 2 - 1);
    }
    if (!right)
        state.SkipWithError("the place is wrong");
}

}  // namespace

// No iteration count is fixed, so the library chooses it and the names end in the argument alone,
// as main expects with "/0", "/1" and "/2".
BENCHMARK(BM_UserMessagesModelPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoragePageReads)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatMessagesPlace)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.*.critical=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_UserMessagesModelPage/0", "BM_StoragePageReads/0");
    reporter.printRatio("BM_UserMessagesModelPage/1", "BM_StoragePageReads/1");
    reporter.printRatio("BM_UserMessagesModelPage/2", "BM_StoragePageReads/2");
    // The newest page is missing from the times when a benchmark filter given on the command line
    // left it out, hence the check before printing.
    const auto newest = reporter.times().find("BM_UserMessagesModelPage/0");
    if (newest != reporter.times().end())
        std::printf("newest page of %d in a chat of %d: %.3f ms (goal: under 16 ms)\n", kPagingBenchPage,
                    g_pagingBenchCount / kPagingBenchChats, newest->second);
    benchmark::Shutdown();
    return 0;
}
