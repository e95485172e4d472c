/*
 * Drives the SMAPIClient request engine against a loopback HTTPS service and checks both what goes
 * out on the wire and how each way of ending a request is reported. The fixture's client turns
 * answers to posted chat messages into signals, which are gathered in one list in order of
 * arrival. Tests queue an answer, post, run the event loop until the list reaches an expected
 * length, then read the entry for that post. The list is not cleared within a test, so expected
 * lengths are cumulative. Calls with no signal attached are followed through the client's count of
 * pending requests instead.
 */
#include "core/network/http/smapiclient.h"
#include "support/loopbacktrust.h"
#include "messenger/errors.h"
#include "messenger/postchatmessagedata_v3.h"
#include "support/manualtimerclock.h"
#include "support/secretpattern.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

using namespace Messenger;
using namespace Messenger::smapi::client;

namespace {

struct SmapiEngineOutcome
{
    // Ids handed out start at 1 and a request that was not sent gives 0, so -1 can be mistaken for
    // neither.
    RequestId id = -1;
    Error error;
    PostChatMessageResponseData response;
    bool done = false;
};

class SmapiEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trustLoopbackMessageService();
        // The service must be running before its base URL is read. A failed assertion here also
        // makes gtest skip the test body.
        ASSERT_TRUE(service.start());
        client.setBaseUrls({service.baseUrl()});
        client.setDataType(DataSerializer::JsonStream);
        client.setAccessToken("token-abc");
        client.setSslConfiguration(pinnedSslConfiguration());
        connect();
    }

    void connect()
    {
        // The qualified name is needed because the fixture's own connect() hides it. With the
        // client as context object, the connection ends with the client.
        QObject::connect(&client, &SMAPIClient::postChatMessageResponse, &client,
                         [this](RequestId id, Error error, PostChatMessageResponseData response) {
                             outcomes.append({id, error, response, true});
                         });
    }

    // Only the sender message id varies between posts. The response handler emits the signal that
    // connect() listens to, so each finished post adds an entry to outcomes. The return value is
    // the engine's request id, not the sender message id.
    RequestId postChatMessage(qint64 senderMessageId)
    {
        PostChatMessageData_v3 record;
        record.chatId = 77;
        record.senderMessageId = senderMessageId;
        record.data = "hello";
        record.mentionList = {"u1"};
        return client.post("/chat_message_v2", SMAPIClient::Post, client.dataType(), record,
                           client.responseHandler("/chat_message_v2", &SMAPIClient::postChatMessageResponse));
    }

    bool waitForOutcomes(int count, int timeoutMs = 5000)
    {
        // Accepts more outcomes than asked for, so a surplus callback does not stall the wait;
        // tests that care compare the exact size afterwards.
        return QTest::qWaitFor([&] { return outcomes.size() >= count; }, timeoutMs);
    }

    // Members are destroyed in reverse order, so the service outlives the client that talks to it.
    LoopbackMessageService service;
    SMAPIClient client;
    QList<SmapiEngineOutcome> outcomes;
};

// The engine is the last holder of the session's token once it has it: a
// token replaced (a renewal) or left with the engine (a sign-out) is
// overwritten, not freed as it was.
TEST(SmapiTokenTest, TheSessionsTokenIsOverwrittenWhenReplacedAndWhenTheEngineGoes)
{
    const SecretPattern first(31, 64);
    const SecretPattern renewed(32, 64);
    auto engine = std::make_unique<SMAPIClient>();
    // The token is passed as a temporary, so the test keeps no copy of its own that the memory
    // search could find.
    engine->setAccessToken(first.make());
    // Shows that the search does find a token the engine holds; without this, the negative checks
    // below would prove nothing.
    ASSERT_TRUE(first.inProcessMemory());
    engine->setAccessToken(renewed.make());
    EXPECT_TRUE(renewed.matches(engine->accessToken()));
    EXPECT_FALSE(first.inProcessMemory());
    // Destroys the engine here rather than at the end of the scope, so that memory can be searched
    // after it is gone.
    engine.reset();
    EXPECT_FALSE(renewed.inProcessMemory());
}

TEST_F(SmapiEngineTest, PostCarriesTheServiceHeadersAndAJsonStreamBody)
{
    EXPECT_EQ(postChatMessage(5), 1);
    ASSERT_TRUE(waitForOutcomes(1));
    ASSERT_EQ(service.requests().size(), 1);
    const LoopbackMessageService::Request request = service.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/chat_message_v2");
    EXPECT_EQ(request.header("Content-Type"), "application/json+stream");
    EXPECT_EQ(request.header("Accept"), "application/json+stream");
    EXPECT_EQ(request.header("x-smapi-version"), "1");
    EXPECT_EQ(request.header("x-smapi-token"), "token-abc");
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
    // Compared byte for byte, so key order counts too. Fields left unset are written as null, and
    // the one-entry mention list becomes a count of 1 plus the entry under key "0".
    EXPECT_EQ(request.body, QByteArray(R"({"__data_version__":3,"chatId":77,"senderMessageId":5,"data":"hello",)"
                                       R"("fileList":null,"editMessageId":null,"mentionList":{"count":1,"0":"u1"}})"));
    const SmapiEngineOutcome& outcome = outcomes.first();
    EXPECT_EQ(outcome.id, 1);
    EXPECT_TRUE(outcome.error.isSuccess());
    EXPECT_EQ(outcome.response.senderMessageId, 5);
    // The id is optional; value_or(0) turns a missing one into a plain mismatch with 1.
    EXPECT_EQ(outcome.response.messageId.value_or(0), 1);
    EXPECT_EQ(client.pendingRequestCount(), 0);
}

TEST_F(SmapiEngineTest, GetCarriesNoBodyHeadersAndIdsCountFromOne)
{
    QList<RequestId> ids;
    // All three are sent before any answer is awaited, so ids must be given out at the call and
    // not on completion.
    for (int i = 0; i < 3; ++i)
        ids.append(client.get("/chat_service_messages/x/0", [](RequestId, const Error&, int, QNetworkReply*) {}));
    EXPECT_EQ(ids, (QList<RequestId>{1, 2, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.pendingRequestCount() == 0; }, 5000));
    ASSERT_EQ(service.requests().size(), 3);
    const LoopbackMessageService::Request request = service.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_FALSE(request.hasHeader("Content-Length"));
    EXPECT_EQ(request.header("Accept"), "application/json+stream");
    EXPECT_EQ(request.header("x-smapi-version"), "1");
    EXPECT_EQ(request.header("x-smapi-token"), "token-abc");
}

TEST_F(SmapiEngineTest, NothingIsSentWithoutAnHttpsBaseUrl)
{
    SMAPIClient bare;
    EXPECT_EQ(bare.get("/x", [](RequestId, const Error&, int, QNetworkReply*) { ADD_FAILURE(); }), 0);
    // Uses the running service's own port, so the scheme is what stands between this request and a
    // listener.
    bare.setBaseUrls({"http://127.0.0.1:" + QByteArray::number(service.port())});
    EXPECT_EQ(bare.get("/x", [](RequestId, const Error&, int, QNetworkReply*) { ADD_FAILURE(); }), 0);
    // Gives a stray request or a late callback time to show up before the check.
    QTest::qWait(50);
    EXPECT_TRUE(service.requests().isEmpty());
}

// One answer to serve and the error expected from it. The code also selects further checks: 1402
// rows compare message and details, 0 rows the parsed message id.
struct SmapiStatusCase
{
    const char* name;
    int status;
    QByteArray contentType;
    QByteArray body;
    int category;
    int code;
};

TEST_F(SmapiEngineTest, StatusesAndContentTypesClassifyAsTheProtocolSays)
{
    // Message id 9 differs from the 1 that the service's unqueued answer gives a first message, so
    // finding 9 shows this body was parsed.
    const QByteArray okBody = R"({"__data_version__":2,"result":{"category":0,"code":0,"string":""},)"
                              R"("senderMessageId":1,"messageId":9,"created":5})";
    // 299 and 300 mark the upper edge of success. The listed 4xx statuses become the code itself
    // under category 6. The content type matches in any letter case but not with parameters added.
    // In the last row the result inside the body overrides the HTTP 200.
    const QList<SmapiStatusCase> cases = {
        {"299 succeeds", 299, "application/json+stream", okBody, 0, 0},
        {"upper-case content type", 200, "APPLICATION/JSON+STREAM", okBody, 0, 0},
        {"300", 300, "application/json+stream", QByteArray(), 0, 1402},
        {"404", 404, "application/json+stream", QByteArray(), 6, 404},
        {"401", 401, "application/json+stream", QByteArray(), 6, 401},
        {"403", 403, "application/json+stream", QByteArray(), 6, 403},
        {"419", 419, "application/json+stream", QByteArray(), 6, 419},
        {"content type with parameters", 200, "application/json+stream; charset=utf-8", okBody, 0, 1402},
        {"unknown content type", 200, "text/plain", okBody, 0, 1402},
        {"empty body", 200, "application/json+stream", QByteArray(), 0, 1402},
        {"non-zero result under 200", 200, "application/json+stream",
         R"({"__data_version__":2,"result":{"category":6,"code":401,"string":"Unauthorized"},)"
         R"("senderMessageId":1,"messageId":null,"created":null})",
         6, 401},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const SmapiStatusCase& c = cases.at(i);
        LoopbackMessageService::Answer answer;
        answer.status = c.status;
        answer.contentType = c.contentType;
        answer.body = c.body;
        service.queueAnswer("/chat_message_v2", answer);
        postChatMessage(i);
        // Stops the test on failure, since at(i) below needs the entry to exist.
        ASSERT_TRUE(waitForOutcomes(i + 1)) << c.name;
        const Error& error = outcomes.at(i).error;
        EXPECT_EQ(error.category(), c.category) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        if (c.code == 1402) {
            EXPECT_EQ(error.message(), "Serialize error") << c.name;
            // The raw body is kept as details: the text/plain row gets okBody back, the empty-body
            // rows an empty array.
            EXPECT_EQ(error.details(), c.body) << c.name;
        }
        if (c.code == 0) {
            EXPECT_EQ(outcomes.at(i).response.messageId.value_or(0), 9) << c.name;
        }
    }
}

TEST_F(SmapiEngineTest, RefusedSilentDroppedAndUntrustedPeersEndInOneCallback)
{
    // Refused: a port nobody listens on.
    QTcpServer closed;
    // Port 0 lets the system choose a free port; closing the listener then leaves that port
    // without one.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    client.setBaseUrls({"https://127.0.0.1:" + QByteArray::number(refusedPort)});
    postChatMessage(1);
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes.at(0).error.category(), 5);
    // Here 401 comes with category 5, whereas an HTTP 401 gives the same code with category 6, so
    // the code alone does not tell them apart.
    EXPECT_EQ(outcomes.at(0).error.code(), 401);
    EXPECT_EQ(outcomes.at(0).error.message(), "Network error");

    // Dropped connection.
    client.setBaseUrls({service.baseUrl()});
    service.setDropRequestsTo("/chat_message_v2");
    postChatMessage(2);
    ASSERT_TRUE(waitForOutcomes(2));
    service.setDropRequestsTo(QByteArray());
    EXPECT_EQ(outcomes.at(1).error.message(), "Network error");

    // Silent peer: the request's own timer ends it.
    client.setRequestTimeoutMs(200);
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service.queueAnswer("/chat_message_v2", silent);
    postChatMessage(3);
    ASSERT_TRUE(waitForOutcomes(3));
    EXPECT_EQ(outcomes.at(2).error.category(), 5);
    EXPECT_EQ(outcomes.at(2).error.code(), 401);
    // Category and code equal those of a refused connection; only the message marks a time-out.
    EXPECT_EQ(outcomes.at(2).error.message(), "Request timeout");

    // A certificate from an authority the client does not know.
    LoopbackMessageService foreign(LoopbackMessageService::Certificate::ForeignCa);
    ASSERT_TRUE(foreign.start());
    client.setBaseUrls({foreign.baseUrl()});
    // Undoes the 200 ms limit, so that a slow handshake is not cut short and reported as a
    // time-out.
    client.setRequestTimeoutMs(5000);
    postChatMessage(4);
    ASSERT_TRUE(waitForOutcomes(4));
    EXPECT_EQ(outcomes.at(3).error.category(), 5);
    EXPECT_EQ(outcomes.at(3).error.code(), 401);
    EXPECT_EQ(outcomes.at(3).error.message(), "Network error");
    // The handshake fails before the request is sent, so the foreign service sees neither its
    // headers nor its body.
    EXPECT_TRUE(foreign.requests().isEmpty());

    // Leaves time for a second callback from any of the four requests, which the exact count would
    // then reveal.
    QTest::qWait(50);
    EXPECT_EQ(outcomes.size(), 4);
    EXPECT_EQ(client.pendingRequestCount(), 0);
}

// A request's time-out runs from its start and restarts when bytes of its
// answer arrive; it ends the request as a time-out.
TEST_F(SmapiEngineTest, ARequestTimesOutTenSecondsAfterItsStartOrItsAnswersLastBytes)
{
    ManualTimerClock clock;
    // Must come before the first post, so that the request's timer is made by the manual clock.
    // Network traffic still runs in real time, which is why the test mixes event-loop waits with
    // clock advances.
    client.setTimerFactory(clock.factory());
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    LoopbackMessageService::Answer stalled;
    stalled.body = R"({"__data_version__":2,"result":{"category":0,"code":0,"string":""},"senderMessageId":1})";
    stalled.stallAfter = 10;
    // Times are relative to the request's start. Bytes arriving at 8000 restart the 10000 ms
    // limit, which gives 18000.
    const struct
    {
        const char* name;
        LoopbackMessageService::Answer answer;
        qint64 answerAtMs;  // when the held answer is let go; 0: none is held
        qint64 timesOutAtMs;
    } cases[] = {
        {"the service keeps silent", silent, 0, 10000},
        {"the service starts its answer at 8 s, then stalls", stalled, 8000, 18000},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.setHoldAnswers(c.answerAtMs > 0);
        service.queueAnswer("/chat_message_v2", c.answer);
        // The clock runs on between cases: if the first starts at 0 and ends at 10000, the second
        // starts there and is due at 28000.
        const qint64 start = clock.now();
        postChatMessage(++sent);
        // The post has just made its timer, so the newest index is its own.
        const int timer = clock.timersMade() - 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount("/chat_message_v2") == sent; }, 5000));
        if (c.answerAtMs > 0) {
            // The network stack passes an answer's progress on at most every
            // 100 ms from the request's start: the answer comes later.
            QTest::qWait(150);
            clock.advance(c.answerAtMs);
            ASSERT_TRUE(service.releaseHeldAnswer("/chat_message_v2"));
            // Waits until the client has seen the bytes and moved its deadline; advancing earlier
            // could fire the old one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.deadlineOf(timer) == start + c.timesOutAtMs; }, 5000));
        }
        // Stops 1 ms short of the deadline. In the second case the clock is at start + 8000, so
        // this advances 9999.
        clock.advance(start + c.timesOutAtMs - 1 - clock.now());
        QTest::qWait(20);
        ASSERT_EQ(outcomes.size(), sent - 1) << "ended before its time-out";
        clock.advance(1);
        ASSERT_TRUE(waitForOutcomes(sent));
        const Error& error = outcomes.last().error;
        EXPECT_EQ(error.category(), 5);
        EXPECT_EQ(error.code(), 401);
        EXPECT_EQ(error.message(), "Request timeout");
        EXPECT_EQ(client.pendingRequestCount(), 0);
    }
    service.setHoldAnswers(false);
}

TEST_F(SmapiEngineTest, CancelReportsNetworkErrorOnceAndLaterCancelsDoNothing)
{
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service.queueAnswer("/chat_message_v2", silent);
    const RequestId id = postChatMessage(1);
    // Cancels only once the service has the request, so a request in flight is what gets ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requests().size() == 1; }, 5000));
    client.cancel(id);
    ASSERT_TRUE(waitForOutcomes(1));
    EXPECT_EQ(outcomes.at(0).error.message(), "Network error");
    client.cancel(id);
    // The first repeat names a finished request, this one an id never given out; neither may add
    // an outcome.
    client.cancel(999);
    QTest::qWait(50);
    EXPECT_EQ(outcomes.size(), 1);
}

TEST_F(SmapiEngineTest, ANewSessionTicketIsAnnouncedOnceAndAKnownOneNever)
{
    // Attached before the first post, because the ticket comes with that connection.
    QSignalSpy tickets(&client, &SMAPIClient::newSessionTicket);
    postChatMessage(1);
    ASSERT_TRUE(waitForOutcomes(1));
    ASSERT_EQ(tickets.size(), 1);
    const QByteArray ticket = tickets.at(0).at(0).toByteArray();
    EXPECT_FALSE(ticket.isEmpty());

    // The same ticket in the engine's configuration: nothing new to announce.
    QSslConfiguration configuration = pinnedSslConfiguration();
    configuration.setSessionTicket(ticket);
    client.setSslConfiguration(configuration);
    postChatMessage(2);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(tickets.size(), 1);
}

TEST_F(SmapiEngineTest, ServiceMessageQueryTravelsAsJsonInThePath)
{
    GetChatServiceMessagesItemData_v1 item;
    item.chatId = 3;
    // The first part is 2 to the power of 60, which must appear in the path as the full integer
    // 1152921504606846976, not in exponent form.
    item.fromMessageId = ServiceMessageId(0x1000000000000000ull, 0);
    EXPECT_EQ(client.getChatServiceMessages({item}, 0), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.pendingRequestCount() == 0; }, 5000));
    ASSERT_EQ(service.requests().size(), 1);
    // The JSON is percent-encoded in the request path, so it is decoded before comparing.
    const QByteArray path = QByteArray::fromPercentEncoding(service.requests().first().path);
    EXPECT_EQ(path, QByteArray(R"(/chat_service_messages/{"count":1,"0":{"__data_version__":1,"chatId":3,)"
                               R"("fromMessageId":{"t":1152921504606846976,"c":0}}}/0)"));
}

}  // namespace
