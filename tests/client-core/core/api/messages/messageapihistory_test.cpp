/*
 * Covers history pages from request to report. requestGetChatMessages sends a page to the service
 * under an opaque of its own; the answer is matched by that opaque, plain messages are read at
 * once, secret ones go through the download queue and the decryptor, and
 * callbackGetChatMessagesResult then reports the page under the caller's tag. A page survives
 * being offline, network problems and one token renewal, while one timer, fed by an injected
 * clock, bounds the wait to 60 s per page. The fixture emits answers and decryptor results by
 * hand; a second fixture runs the real client against a loopback service.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/getchatmessagesrequestparams.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/http/messageserviceclient.h"
#include "client-core/core/api/messages/messageapitestcomponents.h"
#include "support/cachedrequeststestdatabase.h"
#include "support/fakeaccountmodel.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/fakemessageserviceclient.h"
#include "support/loopbacktrust.h"
#include "support/recordingerrorsreportsapi.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"
#include "tests/peers/loopbackmessageservice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

using PageResult = MessageSendReceiverApiInterface::ChatMessagesApiResult;
using PageList = QList<std::shared_ptr<DownloadedMessage>>;
// Tests add a different offset for each secret message, since the queue looks a download up by its
// time.
constexpr qint64 kHistorySentMs = 1700000100000;

// The change time is left unset, so the message is keyed by its send time until a test sets one.
// An encrypted body may be any bytes, as the decryptor's result is emitted by hand.
std::shared_ptr<GetMessagesResultData> historyRaw(qint64 serverId, bool encrypted, const QByteArray& message,
                                                  qint64 sentMs = kHistorySentMs)
{
    auto raw = std::make_shared<GetMessagesResultData>();
    raw->chatId = 9;
    raw->messageId = serverId;
    raw->senderMessageId = serverId + 1000;
    raw->senderId = "sender";
    raw->created = QDateTime::fromMSecsSinceEpoch(sentMs, Qt::UTC);
    raw->message = message;
    raw->encrypted = encrypted;
    return raw;
}

QByteArray historyServiceBytes(const QByteArray& text)
{
    PendingUpload upload;
    upload.meta.mimeType = "com.zorvek.textmessage";
    upload.meta.text = text;
    writeServiceAttributes(upload);
    return upload.serviceAttributes;
}

class MessageApiHistoryTest : public MessageApiStoredRequestsFixture
{
protected:
    MessageApiHistoryTest()
        : MessageApiStoredRequestsFixture(QStringLiteral("messageApiHistory"))
    {
        // Online from the start.
        dispatcher_->setOnlineState(true);
    }
    void SetUp() override
    {
        // The base comes first, since the clock is set on api_. The lambda reads now_ at each
        // call, so adding to now_ moves the time of the API without a real wait.
        MessageApiStoredRequestsFixture::SetUp();
        // A member, not a local: the api outlives each test body into TearDown.
        api_->setHistoryClock([this] { return now_; });
    }

    // Asks for a page of chat 9 under the caller's tag; the front-end opaque
    // the query went out with (0 when none went out).
    qint64 askPage(qint64 callerTag, bool expectSent = true)
    {
        auto page = std::make_shared<GetChatMessagesRequestParams>();
        page->requestId = callerTag;
        page->chatIdOnServer = 9;
        page->fromServerMessageId = 500;
        page->serverOffset = 0;
        page->serverCount = 20;
        // Wider than 32 bits: 0x100000007 goes out as 7, its low 32 bits.
        page->horizon = 0x100000007;
        // Counts the calls around the request, so a page must have been sent by the time
        // requestGetChatMessages returns.
        const int before = client_->calls("getChatMessages").size();
        api_->requestGetChatMessages(page);
        const QList<FakeMessageServiceClient::Call> calls = client_->calls("getChatMessages");
        if (!expectSent) {
            EXPECT_EQ(calls.size(), before);
            // The page is kept all the same; its opaque shows up in the client's calls once it is
            // sent.
            return 0;
        }
        EXPECT_EQ(calls.size(), before + 1);
        return calls.isEmpty() ? 0 : calls.last().arguments.at(0).toLongLong();
    }
    void answer(qint64 opaque, MessageServiceRequestResult result, const GetMessagesResultList& messages = {})
    {
        emit client_->callbackGetChatMessagesResult(opaque, result, messages);
    }
    std::shared_ptr<FileForDeviceExInternal2> download(qint64 sentMs)
    {
        // Null when nothing is queued under that time: 1700000100001 ms is looked up as
        // 1700000100001000.
        return api_->messagesQueue()->findDownload(sentMs * 1000);
    }
    void decrypted(const std::shared_ptr<FileForDeviceExInternal2>& d, ParseResult result, const QByteArray& text)
    {
        MessageDownloadAttributes attributes;
        attributes.text = text;
        // Takes the place of the decryptor: no decryption runs, and the text counts only if the
        // result is ResultSuccess.
        emit api_->decryptorTask()->callbackProcessAllMessageResult(d, result, attributes, QString());
        QCoreApplication::processEvents();
    }
    QTimer* pageTimer() { return api_->findChild<QTimer*>(QStringLiteral("historyPageTimeout")); }
    // As the single-shot timer fires: no longer running.
    void timeOut()
    {
        // Qt has marked a single-shot timer inactive by the time its slot runs. Without the stop,
        // a timer the slot did not restart would still look active to the checks that follow.
        pageTimer()->stop();
        // Called by name through the meta-object system, so renaming onHistoryTimeout or making it
        // a plain method fails here at run time and not in the compiler.
        ASSERT_TRUE(QMetaObject::invokeMethod(api_.get(), "onHistoryTimeout"));
    }
    // The arguments are the caller's tag, the result and the messages; the list keeps the order
    // the page was reported in.
    static QList<QByteArray> texts(const QList<QVariant>& signal)
    {
        QList<QByteArray> out;
        for (const auto& message : signal.at(2).value<PageList>())
            out << message->attributes.text;
        return out;
    }

    // The history clock, in milliseconds.
    qint64 now_ = 1000000;
};

TEST_F(MessageApiHistoryTest, APlainPageIsReportedAtOnceAndASecretOneOnceItsMessagesDecrypted)
{
    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    const qint64 first = askPage(71);
    const QList<QVariant> query = client_->calls("getChatMessages").at(0).arguments;
    EXPECT_EQ(query, (QVariantList{first, qint64(9), qint64(500), 0, 20, 7}));
    // The opaque is the API's own; the report turns it back into the caller's 71.
    EXPECT_NE(first, 71);
    answer(first, Success, {historyRaw(1, false, historyServiceBytes("one")), historyRaw(2, false, historyServiceBytes("two"))});
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(0).toULongLong(), 71u);
    EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Success);
    EXPECT_EQ(texts(pages.at(0)), (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(pages.at(0).at(2).value<PageList>().at(0)->serverMessageId, 1);
    // A late repeat of the answer finds no page.
    answer(first, Success, {historyRaw(1, false, historyServiceBytes("one"))});
    EXPECT_EQ(pages.count(), 1);

    // Two secret, one plain and one empty message.
    const qint64 second = askPage(72);
    // Three kinds in one answer: the two secret bodies are waited for, the plain one is taken at
    // once, and the empty one is reported and dropped, so the page waits for two.
    answer(second, Success,
           {historyRaw(11, true, QByteArray(48, 'a'), kHistorySentMs + 1), historyRaw(12, false, historyServiceBytes("plain")),
            historyRaw(13, true, QByteArray(48, 'b'), kHistorySentMs + 2), historyRaw(14, true, QByteArray())});
    EXPECT_EQ(pages.count(), 1);
    ASSERT_EQ(reports_->reports.size(), 1);
    EXPECT_TRUE(reports_->reports.at(0).errorText.startsWith(
        "onGetChatMessagesResult messageData->message.isEmpty, secret chat message: 1 sent timestamp: "));
    EXPECT_TRUE(reports_->reports.at(0).errorText.endsWith(" server message id: 14"));
    const auto b = download(kHistorySentMs + 2);
    const auto a = download(kHistorySentMs + 1);
    ASSERT_TRUE(a && b);
    // Ties the download to the page that queued it, by the opaque and not by the tag.
    EXPECT_EQ(a->getChatMessagesAptiCallOpaueData, second);
    decrypted(a, ResultSuccess, "secret a");
    EXPECT_EQ(pages.count(), 1);
    decrypted(b, ResultSuccess, "secret b");
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.at(1).at(0).toULongLong(), 72u);
    EXPECT_EQ(pages.at(1).at(1).value<PageResult>(), PageResult::Success);
    // "plain" comes first although message 11 stood before 12 in the answer, since the secret ones
    // join as they are decrypted.
    EXPECT_EQ(texts(pages.at(1)), (QList<QByteArray>{"plain", "secret a", "secret b"}));

    // One given up after five failed fetches, one that does not decrypt.
    const qint64 third = askPage(73);
    answer(third, Success,
           {historyRaw(21, true, QByteArray(48, 'c'), kHistorySentMs + 3), historyRaw(22, true, QByteArray(48, 'd'), kHistorySentMs + 4),
            historyRaw(23, true, QByteArray(48, 'e'), kHistorySentMs + 5)});
    // Held by shared pointer before anything fails, so the objects stay valid whatever the queue
    // does with its entries.
    const auto given = download(kHistorySentMs + 3);
    const auto broken = download(kHistorySentMs + 4);
    const auto kept = download(kHistorySentMs + 5);
    ASSERT_TRUE(given && broken && kept);
    // Five failed header fetches make the API give this message up. That takes it off the page's
    // wait, but two others are still out.
    for (int i = 0; i < 5; ++i)
        emit client_->callbackHeaderDownloadResult(quint64(given->messageId), NetworkProblem, QByteArray());
    EXPECT_EQ(pages.count(), 2);
    decrypted(broken, ResultParseFailed, "broken");
    decrypted(kept, ResultSuccess, "kept");
    ASSERT_EQ(pages.count(), 3);
    // Lost messages shorten the list and do not turn the page into a failure.
    EXPECT_EQ(pages.at(2).at(1).value<PageResult>(), PageResult::Success);
    EXPECT_EQ(texts(pages.at(2)), (QList<QByteArray>{"kept"}));
}

// Two pages hold the same secret message (the page sent again as the
// service came back, say): the later one finds it queued by the first and
// waits for it as the first does; both are reported once it is decrypted,
// with it, or without it when it fails. A message queued by a live notice
// is not waited for: it reaches the messages model by itself.
TEST_F(MessageApiHistoryTest, APageWaitsForItsMessageQueuedByAnotherPage)
{
    // A shared message that fails ends the wait as well: both pages then succeed with an empty
    // list.
    const struct
    {
        ParseResult result;
        QList<QByteArray> texts;
    } cases[] = {{ResultSuccess, {"shared"}}, {ResultParseFailed, {}}};
    // Moved on after each round, so a round does not meet the download of the one before. The live
    // notice at the end thus uses offset 52.
    qint64 sentMs = kHistorySentMs + 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.result));
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
        const qint64 first = askPage(81);
        const qint64 second = askPage(82);
        answer(first, Success, {historyRaw(31, true, QByteArray(48, 'f'), sentMs)});
        answer(second, Success, {historyRaw(31, true, QByteArray(48, 'f'), sentMs)});
        EXPECT_EQ(pages.count(), 0);
        const auto shared = download(sentMs);
        ASSERT_TRUE(shared);
        // The one download carries the first page's opaque, so the second page cannot be found
        // through it and its wait has to be tracked apart.
        EXPECT_EQ(shared->getChatMessagesAptiCallOpaueData, first);
        decrypted(shared, c.result, "shared");
        ASSERT_EQ(pages.count(), 2);
        QList<quint64> callers;
        for (const QList<QVariant>& page : pages) {
            callers << page.at(0).toULongLong();
            EXPECT_EQ(page.at(1).value<PageResult>(), PageResult::Success);
            EXPECT_EQ(texts(page), c.texts);
        }
        // The order of the two reports is left open, hence the sort.
        std::sort(callers.begin(), callers.end());
        EXPECT_EQ(callers, (QList<quint64>{81, 82}));
        ++sentMs;
    }

    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    GetChatMessagesRawResult::MessageData live;
    live.messageId = 41;
    live.senderLoginHash = "sender";
    live.created = QDateTime::fromMSecsSinceEpoch(sentMs, Qt::UTC);
    live.serializedMessageData = QByteArray(48, 'g');
    live.secretChat = true;
    // Queued before the page is answered, so the page finds the message there but belonging to no
    // page, and reports at once with an empty list.
    emit front_->callbackChatMessageNotification(9, live);
    ASSERT_TRUE(download(sentMs));
    answer(askPage(83), Success, {historyRaw(41, true, QByteArray(48, 'g'), sentMs)});
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(texts(pages.at(0)), QList<QByteArray>());
}

// An edited message, keyed by its change time, comes on a history page and
// as the edit's notice in either order: each is a download of its own, for a
// page does not apply an edit to a message held already, and an edit finds
// no message a page has not stored yet.
TEST_F(MessageApiHistoryTest, AnEditedMessageOnAPageAndItsEditNoticeAreBothTakenInEitherOrder)
{
    for (const bool pageFirst : {true, false}) {
        SCOPED_TRACE(pageFirst ? "page first" : "notice first");
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
        QSignalSpy edited(api_.get(), &MessageSendReceiverApiInterface::callbackMessageEdited);
        // Own ids and change times for each round: 600 + 31 = 631 and 600 + 32 = 632 ms past the
        // base, so the rounds do not share keys.
        const qint64 serverId = pageFirst ? 31 : 32;
        const qint64 changedMs = kHistorySentMs + 600 + serverId;
        std::shared_ptr<GetMessagesResultData> raw = historyRaw(serverId, true, QByteArray(48, 'x'));
        raw->changed = QDateTime::fromMSecsSinceEpoch(changedMs, Qt::UTC);
        const QByteArray notice = "edit-" + QByteArray::number(serverId);
        // The fake client returns this same message when asked to parse the notice, so page and
        // notice carry equal times and compete for one key.
        client_->setParsedRawMessage(notice, *raw);
        const auto askAndAnswer = [&] { answer(askPage(80 + serverId), Success, {raw}); };
        if (pageFirst)
            askAndAnswer();
        api_->processMessageEditedRawData(9, notice);
        if (!pageFirst)
            askAndAnswer();

        QList<std::shared_ptr<FileForDeviceExInternal2>> held;
        // The later arrival finds the key taken and gets the next one: changedMs * 1000 and the
        // same plus 1. Which of the two holds which key depends on the round, so both are gathered
        // and told apart by originKind.
        for (int step = 0; step < 2; ++step) {
            if (const auto d = api_->messagesQueue()->findDownload(changedMs * 1000 + step))
                held << d;
        }
        ASSERT_EQ(held.size(), 2);
        // Kind 4 is the edit notice here, so each text shows which signal its download ended in.
        for (const auto& d : held)
            decrypted(d, ResultSuccess, d->originKind == 4 ? "by the notice" : "on the page");
        ASSERT_EQ(edited.count(), 1);
        EXPECT_EQ(edited.at(0).at(0).value<std::shared_ptr<DownloadedMessage>>()->attributes.text,
                  QByteArray("by the notice"));
        ASSERT_EQ(pages.count(), 1);
        EXPECT_EQ(texts(pages.at(0)), QList<QByteArray>{"on the page"});
    }
}

TEST_F(MessageApiHistoryTest, PagesWaitForTheServiceAreResentAndTimeOut)
{
    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    // Offline: kept, and sent with the same opaque once online.
    emitOnline(false);
    askPage(81, false);
    emitOnline(true);
    ASSERT_EQ(client_->calls("getChatMessages").size(), 1);
    const qint64 offline = client_->calls("getChatMessages").at(0).arguments.at(0).toLongLong();
    EXPECT_NE(offline, 0);

    // A network problem: sent again half a second later with the same opaque.
    answer(offline, NetworkProblem);
    EXPECT_EQ(pages.count(), 0);
    // The retry runs on a real timer that now_ does not move, hence the wait of up to 3 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->calls("getChatMessages").size() == 2; }, 3000));
    EXPECT_EQ(client_->calls("getChatMessages").at(1).arguments.at(0).toLongLong(), offline);

    // Authorisation: only a token request.
    answer(offline, AuthorizationFailed);
    EXPECT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
    // The page stays open: it is neither reported nor sent again while the token is awaited.
    EXPECT_EQ(pages.count(), 0);

    // A second page completes; the first keeps its time-out.
    const qint64 other = askPage(82);
    answer(other, Success, {historyRaw(1, false, historyServiceBytes("x"))});
    ASSERT_EQ(pages.count(), 1);
    QTimer* timer = pageTimer();
    ASSERT_TRUE(timer);
    // Page 81 still waits for its token, so finishing page 82 must not stop the timer they share.
    EXPECT_TRUE(timer->isActive());
    front_->clearCalls();
    // Page 81 was asked for at 1000000, so this is 1060000: exactly 60 s already counts as too
    // late.
    now_ += 60000;
    timeOut();
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.at(1).at(0).toULongLong(), 81u);
    EXPECT_EQ(pages.at(1).at(1).value<PageResult>(), PageResult::Unreachable);
    EXPECT_TRUE(pages.at(1).at(2).value<PageList>().isEmpty());
    // The cancel names the page by its opaque, the report above by the caller's tag. The nested
    // QVariant keeps the id list one argument.
    EXPECT_EQ(front_->lastCall("cancelRequests").arguments, (QVariantList{QVariant(QVariantList{quint64(offline)})}));
    EXPECT_FALSE(timer->isActive());
    answer(offline, Success, {historyRaw(2, false, historyServiceBytes("late"))});
    EXPECT_EQ(pages.count(), 2);

    // A failure of the service ends the page with 1.
    const qint64 failing = askPage(83);
    answer(failing, Failed);
    ASSERT_EQ(pages.count(), 3);
    // Unlike a network problem, Failed is not tried again, and the caller sees Unreachable and not
    // Failed.
    EXPECT_EQ(pages.at(2).at(1).value<PageResult>(), PageResult::Unreachable);
    EXPECT_FALSE(timer->isActive());
}

// Each page has its own 60 s from when it was asked for: a page asked for
// later neither puts off the time-out of one that waits already nor ends
// with it, and a page answered leaves the time-out to the next one.
TEST_F(MessageApiHistoryTest, EachPageTimesOutSixtySecondsAfterItWasAskedFor)
{
    const struct Case
    {
        const char* name;
        bool firstAnswered;
    } cases[] = {
        {"the first page unanswered", false},
        {"the first page answered in time", true},
    };
    QTimer* timer = pageTimer();
    ASSERT_TRUE(timer);
    // The timer is coarse: within 5 %.
    const auto expectLeft = [timer](int ms) {
        // An ASSERT in a lambda leaves just the lambda. For 60000 ms the bounds are 63000 and
        // 56500: 5 % either way, plus 500 ms below for real time that has passed.
        ASSERT_TRUE(timer->isActive());
        EXPECT_LE(timer->remainingTime(), ms + ms / 20);
        EXPECT_GT(timer->remainingTime(), ms - ms / 20 - 500);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
        const qint64 first = askPage(91);
        now_ += 50000;
        const qint64 second = askPage(92);
        // Still set for the first page (the injected clock moves no real
        // timer, so what is left of it is not 10 s here).
        ASSERT_TRUE(timer->isActive());
        if (c.firstAnswered) {
            answer(first, Success, {historyRaw(1, false, historyServiceBytes("first"))});
            ASSERT_EQ(pages.count(), 1);
            EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Success);
            // Set for the second page now.
            expectLeft(60000);
        }

        // The first page is now 60 s old and the second 10 s.
        now_ += 10000;
        front_->clearCalls();
        // If the first page was answered, nothing is due at this call, and the slot has just to
        // set the timer for the second.
        timeOut();
        ASSERT_EQ(pages.count(), 1);
        // Page 91 is the one report in both cases, as a success or as a time-out.
        EXPECT_EQ(pages.at(0).at(0).toULongLong(), 91u);
        if (c.firstAnswered) {
            EXPECT_FALSE(front_->callNames().contains("cancelRequests"));
        } else {
            EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Unreachable);
            EXPECT_EQ(front_->lastCall("cancelRequests").arguments,
                      (QVariantList{QVariant(QVariantList{quint64(first)})}));
        }
        // The second page's 60 s run on.
        expectLeft(50000);
        answer(first, Success, {historyRaw(1, false, historyServiceBytes("late"))});
        EXPECT_EQ(pages.count(), 1);
        answer(second, Success, {historyRaw(2, false, historyServiceBytes("in time"))});
        ASSERT_EQ(pages.count(), 2);
        EXPECT_EQ(pages.at(1).at(0).toULongLong(), 92u);
        EXPECT_EQ(pages.at(1).at(1).value<PageResult>(), PageResult::Success);
        EXPECT_EQ(texts(pages.at(1)), (QList<QByteArray>{"in time"}));
        EXPECT_FALSE(timer->isActive());
    }
}

// A restart of the api keeps the pages waiting, and their time: one past due
// fails at once, the others keep what is left of theirs.
TEST_F(MessageApiHistoryTest, PagesKeptAcrossARestartKeepTheirTimeOut)
{
    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    const qint64 first = askPage(101);
    now_ += 30000;
    askPage(102);
    api_->deInitialize();
    // The first page is now 70 s old and past due by 10 s; the second is 40 s old with 20 s left.
    now_ += 40000;
    ASSERT_TRUE(api_->initialize());
    QTimer* timer = pageTimer();
    ASSERT_TRUE(timer);
    // May come from the event loop after initialize has returned, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.count() == 1; }, 5000));
    EXPECT_EQ(pages.at(0).at(0).toULongLong(), 101u);
    EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Unreachable);
    EXPECT_EQ(front_->lastCall("cancelRequests").arguments, (QVariantList{QVariant(QVariantList{quint64(first)})}));
    // The second page has 20 s left.
    ASSERT_TRUE(timer->isActive());
    // 20000 ms with 5 % of room either way, and 500 ms more below for the wait above.
    EXPECT_LE(timer->remainingTime(), 21000);
    EXPECT_GT(timer->remainingTime(), 18500);
    // Page 102 was asked for at 30 s and the clock now stands at 90 s.
    now_ += 20000;
    timeOut();
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.at(1).at(0).toULongLong(), 102u);
    EXPECT_EQ(pages.at(1).at(1).value<PageResult>(), PageResult::Unreachable);
    EXPECT_FALSE(timer->isActive());
}

// A page that times out while it waits for a new token is gone for good:
// whatever the renewal brings later sends nothing and reports nothing.
TEST_F(MessageApiHistoryTest, APageWaitingForATokenTimesOutAndTheRenewalsLaterAnswerDoesNothing)
{
    const struct Case
    {
        const char* name;
        int result;
        QByteArray token;
    } cases[] = {
        {"a new token", 0, "renewed"},
        {"a refusal", 0x1234, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        front_->clearCalls();
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
        const qint64 page = askPage(111);
        answer(page, AuthorizationFailed);
        // One renewal in each round: the result at the end of the first round has closed the
        // earlier request, so a new one can go out.
        ASSERT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
        const quint64 renewal = front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong();
        now_ += 60000;
        // The renewal is still open here, and the time-out does not wait for it.
        timeOut();
        ASSERT_EQ(pages.count(), 1);
        EXPECT_EQ(pages.at(0).at(0).toULongLong(), 111u);
        EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Unreachable);
        EXPECT_EQ(front_->lastCall("cancelRequests").arguments, (QVariantList{QVariant(QVariantList{quint64(page)})}));

        // Taken after the time-out, so a copy sent by the late renewal would show as a difference.
        const int sent = client_->calls("getChatMessages").size();
        emit front_->callbackSMAPIRenewTokenResult(renewal, c.result, c.token);
        EXPECT_EQ(client_->calls("getChatMessages").size(), sent);
        EXPECT_EQ(pages.count(), 1);
        EXPECT_FALSE(pageTimer()->isActive());
    }
}

// Pages refused for their token while older copies of them, sent with the
// same token, are still out: one renewal serves them all, nothing goes out
// with the refused token meanwhile, and the late refusals of the older
// copies do not end pages that the new token answers.
TEST_F(MessageApiHistoryTest, PagesRefusedForTheirTokenShareOneRenewalAndOutliveLateRefusalsOfOlderCopies)
{
    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    const auto sent = [this] { return client_->calls("getChatMessages").size(); };
    const auto renewals = [this] { return front_->callNames().count("sendSMAPIRenewToken"); };
    const qint64 first = askPage(91);
    const qint64 second = askPage(92);
    // The retry after the first page's network problem sends both again:
    // the second page has two copies out.
    answer(first, NetworkProblem);
    // Two first copies and two repeats make four. The first page's old copy has been answered by
    // the network problem, the second's has not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent() == 4; }, 3000));

    answer(first, AuthorizationFailed);
    answer(second, AuthorizationFailed);
    // The second refusal joins the renewal under way instead of asking for another.
    EXPECT_EQ(renewals(), 1);
    EXPECT_EQ(sent(), 4);
    EXPECT_EQ(pages.count(), 0);

    emit front_->callbackSMAPIRenewTokenResult(front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong(),
                                               0, "renewed");
    ASSERT_EQ(sent(), 6);
    // The second page's older copy is refused, late.
    answer(second, AuthorizationFailed);
    // The second page had two copies out with the old token and one refusal so far, so this
    // refusal is put down to the other old copy and not to the new one.
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(renewals(), 1);

    answer(first, Success, {historyRaw(1, false, historyServiceBytes("one"))});
    answer(second, Success, {historyRaw(2, false, historyServiceBytes("two"))});
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.at(0).at(0).toULongLong(), 91u);
    EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Success);
    EXPECT_EQ(texts(pages.at(0)), (QList<QByteArray>{"one"}));
    EXPECT_EQ(pages.at(1).at(0).toULongLong(), 92u);
    EXPECT_EQ(texts(pages.at(1)), (QList<QByteArray>{"two"}));
    EXPECT_EQ(renewals(), 1);
}

// The one renewal the waiting pages share brings no token: they end at once
// or ask once more, never wait for their time-out.
TEST_F(MessageApiHistoryTest, PagesWaitingForALostRenewalEndOrAskAgain)
{
    enum class Loss { Refused, EmptyToken, ConnectionDropped };
    const struct Case
    {
        const char* name;
        Loss loss;
    } cases[] = {
        {"the renewal is refused", Loss::Refused},
        {"the renewal brings an empty token", Loss::EmptyToken},
        {"the connection drops before its result", Loss::ConnectionDropped},
    };
    const auto sent = [this] { return client_->calls("getChatMessages").size(); };
    const auto renewals = [this] { return front_->callNames().count("sendSMAPIRenewToken"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // renewals() counts recorded calls, so clearing them starts the count at 0 for each case.
        front_->clearCalls();
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
        const qint64 first = askPage(93);
        const qint64 second = askPage(94);
        answer(first, AuthorizationFailed);
        answer(second, AuthorizationFailed);
        ASSERT_EQ(renewals(), 1);
        const quint64 renewal = front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong();
        // The client's calls pile up over the cases, so sends are measured from here.
        const int before = sent();
        if (c.loss == Loss::ConnectionDropped) {
            // No result will come for the renewal that was out when the connection dropped, so
            // coming back online has to ask for a new one.
            emitOnline(false);
            emitOnline(true);
            // One renewal again for both; nothing with the refused token.
            EXPECT_EQ(renewals(), 2);
            EXPECT_EQ(sent(), before);
            EXPECT_EQ(pages.count(), 0);
            emit front_->callbackSMAPIRenewTokenResult(
                front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong(), 0, "renewed");
            EXPECT_EQ(sent(), before + 2);
            answer(first, Success, {historyRaw(1, false, historyServiceBytes("one"))});
            answer(second, Success, {historyRaw(2, false, historyServiceBytes("two"))});
            ASSERT_EQ(pages.count(), 2);
            EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Success);
            EXPECT_EQ(pages.at(1).at(1).value<PageResult>(), PageResult::Success);
            continue;
        }
        // A refusal is a non-zero result; the empty-token case reports 0 but has nothing to send
        // with. Both must end the pages.
        emit front_->callbackSMAPIRenewTokenResult(renewal, c.loss == Loss::Refused ? 0x1234 : 0, QByteArray());
        ASSERT_EQ(pages.count(), 2);
        QList<qulonglong> ended;
        for (const QList<QVariant>& page : qAsConst(pages)) {
            ended << page.at(0).toULongLong();
            EXPECT_EQ(page.at(1).value<PageResult>(), PageResult::Unreachable);
            EXPECT_TRUE(page.at(2).value<PageList>().isEmpty());
        }
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, (QList<qulonglong>{93, 94}));
        EXPECT_EQ(renewals(), 1);
        EXPECT_EQ(sent(), before);
        QTimer* timer = pageTimer();
        ASSERT_TRUE(timer);
        EXPECT_FALSE(timer->isActive());
        // Nothing waits: a later page refused for its token asks anew.
        const qint64 later = askPage(95);
        answer(later, AuthorizationFailed);
        // A second request proves that the failed renewal was not left marked as running.
        EXPECT_EQ(renewals(), 2);
        emit front_->callbackSMAPIRenewTokenResult(
            front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong(), 0, "renewed");
        answer(later, Success, {historyRaw(3, false, historyServiceBytes("three"))});
        ASSERT_EQ(pages.count(), 3);
        EXPECT_EQ(pages.at(2).at(1).value<PageResult>(), PageResult::Success);
    }
}

// Copies the transport dropped with the connection are never answered: the
// refusal of the copy sent with the new token is no late one of theirs.
TEST_F(MessageApiHistoryTest, APageRefusedWithTheNewTokenAfterAReconnectEndsAtOnce)
{
    QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);
    const qint64 page = askPage(96);
    emitOnline(false);
    emitOnline(true);
    // The first copy and the one sent on coming back online.
    ASSERT_EQ(client_->calls("getChatMessages").size(), 2);
    answer(page, AuthorizationFailed);
    ASSERT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
    emit front_->callbackSMAPIRenewTokenResult(front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong(),
                                               0, "renewed");
    ASSERT_EQ(client_->calls("getChatMessages").size(), 3);
    // If the first copy still counted as out, this refusal would be taken for its late one and the
    // page would wait on until its time-out.
    answer(page, AuthorizationFailed);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(0).toULongLong(), 96u);
    EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), PageResult::Unreachable);
    // A page refused with a renewed token does not ask for another.
    EXPECT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
}

TEST_F(MessageApiHistoryTest, ServiceMessageAnswersBecomeResults)
{
    QSignalSpy results(api_.get(), &MessageSendReceiverApiInterface::callbackGetServiceMessagesResult);
    api_->requestGetServiceMessages(ServiceMessagesQueryList{ServiceMessagesQuery(), ServiceMessagesQuery()});
    ASSERT_EQ(client_->calls("requestServiceMessages").size(), 1);
    // Both queries go out in one request; the fake records how many there were.
    EXPECT_EQ(client_->calls("requestServiceMessages").at(0).arguments.at(0).toInt(), 2);

    auto raw = historyRaw(31, false, historyServiceBytes("service"));
    raw->serviceMessageId = QStringLiteral("0011");
    struct Case
    {
        MessageServiceRequestResult result;
        PageResult expected;
        int messages;
        int tokens;
    };
    // Adds up over the cases, because the recorded calls are not cleared between them.
    int tokens = 0;
    for (const Case& c : {Case{Success, PageResult::Success, 1, 0}, Case{NetworkProblem, PageResult::Unreachable, 0, 0},
                          Case{AuthorizationFailed, PageResult::Failed, 0, 1}, Case{Failed, PageResult::Failed, 0, 0}}) {
        results.clear();
        // The same message comes with each result, so the empty lists show that a failed answer's
        // messages are ignored.
        emit client_->callbackGetServiceMessagesResult(c.result, {raw}, {{9, "ptr"}});
        ASSERT_EQ(results.count(), 1);
        // A refused token fails this request at once besides asking for a renewal, unlike a
        // history page, which would wait for the token.
        EXPECT_EQ(results.at(0).at(0).value<PageResult>(), c.expected) << c.result;
        const PageList messages = results.at(0).at(1).value<PageList>();
        ASSERT_EQ(messages.size(), c.messages) << c.result;
        if (c.messages) {
            EXPECT_EQ(messages.at(0)->serviceMessageId, QStringLiteral("0011"));
            EXPECT_EQ(messages.at(0)->chatId, 9);
            EXPECT_EQ(messages.at(0)->attributes.chatId, 9);
            EXPECT_EQ(messages.at(0)->attributes.text, QByteArray("service"));
        }
        tokens += c.tokens;
        EXPECT_EQ(front_->callNames().count("sendSMAPIRenewToken"), tokens);
    }
}

// The real message-service client against the loopback service, which takes
// the tokens it knows and refuses chats the sender is not in.
class MessageApiHistoryPeerTest : public ::testing::Test, protected MessageApiTestComponents
{
protected:
    void SetUp() override
    {
        // Trust comes before the first connection, and the service starts before its endpoint is
        // handed to the client.
        trustLoopbackMessageService();
        ASSERT_TRUE(service_.start());
        realClient_ = std::make_shared<MessageServiceClient>(nullptr, reports_, QStringLiteral("client"));
        ASSERT_TRUE(realClient_->initialize());
        realClient_->setApiEndpointInfo(loopbackMessageServiceEndpoint(service_));
        requests_ = requestsDatabase_.open();
        ASSERT_TRUE(requests_);
        ASSERT_TRUE(front_->initialize());
        dispatcher_->setOnlineState(true);
        api_ = std::make_unique<MessageSendReceiveHttpApi>(nullptr, nullptr, nullptr, platform_, account_, front_,
                                                           requests_, certificates_, nullptr, nullptr, dispatcher_,
                                                           realClient_, QHash<QByteArray, QByteArray>(), reports_);
        ASSERT_TRUE(api_->initialize());
    }
    void TearDown() override
    {
        // A fatal failure in SetUp still leads to TearDown, so api_ may be unset here. It goes
        // before the client, the storage and the database, which it uses until it is destroyed.
        if (api_ && api_->isInitialized())
            api_->deInitialize();
        api_.reset();
        realClient_->deInitialize();
        // The test's own hold on the storage has to go before the database under it is closed.
        requests_.reset();
        requestsDatabase_.close();
    }

    LoopbackMessageService service_;
    std::shared_ptr<MessageServiceClient> realClient_;
    CachedRequestsTestDatabase requestsDatabase_{QStringLiteral("messageApiHistoryPeer")};
    std::shared_ptr<LocalCachedRequestsStorage> requests_;
    std::unique_ptr<MessageSendReceiveHttpApi> api_;
};

TEST_F(MessageApiHistoryPeerTest, APageRefusedForItsTokenGoesOutOnceWithTheNewOneAndEndsIfRefusedAgain)
{
    // Both cases look alike to the API at first, a refusal that makes it renew the token. They
    // part after the second copy: a new token helps the first case and not the second.
    struct Case
    {
        const char* name;
        // The tokens the service takes; the second comes from the renewal.
        QList<QByteArray> accepted;
        bool member;
        PageResult expected;
    };
    const Case cases[] = {
        {"a token the service no longer takes", {"renewed"}, true, PageResult::Success},
        {"a chat the sender is not in", {"first", "renewed"}, false, PageResult::Unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambdas hold copies of the case's values, since the service keeps them beyond this
        // statement. An unknown token gives an empty sender.
        service_.setSenders(
            [accepted = c.accepted](const QByteArray& token) {
                return accepted.contains(token) ? QByteArray("a11ce") : QByteArray();
            },
            [member = c.member](const QByteArray&, qint64 chatId) { return member || chatId != 9; });
        // Sets the starting token anew, as the case before ended with the renewed one in the
        // client.
        realClient_->setSmapiAccessToken("first");
        front_->clearCalls();
        // The service's log runs over both cases; this count marks where the case starts.
        const int asked = service_.requestCount("/chat_messages_by_offset/9/");
        QSignalSpy pages(api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesResult);

        auto page = std::make_shared<GetChatMessagesRequestParams>();
        page->requestId = 91;
        page->chatIdOnServer = 9;
        page->fromServerMessageId = 500;
        page->serverCount = 20;
        api_->requestGetChatMessages(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return front_->callNames().contains("sendSMAPIRenewToken"); }, 10000));
        EXPECT_EQ(pages.count(), 0);
        emit front_->callbackSMAPIRenewTokenResult(front_->lastCall("sendSMAPIRenewToken").arguments.value(0).toULongLong(),
                                                   0, "renewed");

        // Answered well before the page's time-out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pages.count() == 1; }, 10000));
        EXPECT_EQ(pages.at(0).at(0).toULongLong(), 91u);
        EXPECT_EQ(pages.at(0).at(1).value<PageResult>(), c.expected);
        // Empty for the success as well: the loopback service answers this page without messages.
        EXPECT_TRUE(pages.at(0).at(2).value<PageList>().isEmpty());
        const QList<LoopbackMessageService::Request> requests = service_.requests();
        QList<QByteArray> tokens;
        for (const LoopbackMessageService::Request& request : requests) {
            if (request.path.startsWith("/chat_messages_by_offset/9/"))
                tokens << request.header("x-smapi-token");
        }
        // Exactly one copy for each token: no resend with the refused one and none after the
        // second refusal.
        EXPECT_EQ(tokens.mid(asked), (QList<QByteArray>{"first", "renewed"}));
        EXPECT_EQ(front_->callNames().count("sendSMAPIRenewToken"), 1);
        // Nothing waits any more: another token sends nothing.
        emit front_->callbackSMAPIRenewTokenResult(1, 0, "renewed");
        // Gives a request sent by mistake time to reach the service before it is counted.
        QTest::qWait(100);
        EXPECT_EQ(service_.requestCount("/chat_messages_by_offset/9/"), asked + 2);
    }
}

}  // namespace
