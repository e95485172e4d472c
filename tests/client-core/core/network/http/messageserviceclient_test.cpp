/*
 * Drives a MessageServiceClient against a loopback HTTPS service and compares the requests that
 * arrive there with the signals, log warnings and error reports that the client gives back. The
 * fixture starts the service and initializes the client; a test then supplies the endpoint and
 * token, queues the answers it wants, calls the client and waits on a QSignalSpy. Time-out tests
 * replace the client's transfer timers with ones on a manual clock, so a wait of 60 s passes
 * without real time going by. In those tests the order of steps matters: network events are let in
 * at a chosen clock time, and the clock moves on only after their effect has been seen.
 */
#include "core/network/http/messageserviceclient.h"
#include "support/borroweddevice.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"
#include "support/loopbacktrust.h"
#include "support/recordingerrorsreportsapi.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// Runs the clock to 1 ms before a transfer's time-out, where it has not
// ended yet, then to the time-out, where it ends once.
::testing::AssertionResult endsOnceAt(ManualTimerClock& clock, qint64 timeOutMs, QSignalSpy& ended)
{
    // The time-out is an absolute reading of the clock, not a duration. With the clock at 40000
    // and a time-out at 100000 this advances by 59999, to 99999.
    clock.advance(timeOutMs - 1 - clock.now());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Catches a wait that is too short. The check at the end of the wait alone would also pass for
    // a transfer that had ended long before.
    if (!ended.isEmpty())
        return ::testing::AssertionFailure() << "ended 1 ms before its time-out";
    clock.advance(1);
    // The 5000 here is real time for the event loop to deliver the result. The manual clock stays
    // where it is, so a late signal still counts as ended at the time-out.
    if (!QTest::qWaitFor([&] { return !ended.isEmpty(); }, 5000))
        return ::testing::AssertionFailure() << "not ended at its time-out";
    // One more round of events gives a second result for the same transfer the chance to show up
    // before the count is taken.
    QCoreApplication::processEvents();
    if (ended.size() != 1)
        return ::testing::AssertionFailure() << "ended " << ended.size() << " times";
    return ::testing::AssertionSuccess();
}

// Waits until an upload's progress has not moved for half a second: the
// network's buffers are full and the client's writes wait. Events are handled
// as they come, so that the client hands its body on at full speed.
bool standsStill(const QSignalSpy& progress)
{
    // Two timers run here: this one bounds the whole wait at 20 s, so that a body which never
    // stops moving fails the test instead of hanging it, while the other measures the time since
    // the last progress signal.
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer still;
    still.start();
    int seen = progress.size();
    while (still.elapsed() < 500) {
        if (waited.elapsed() > 20000)
            return false;
        // The loop runs for 20 ms at a time and handles events as they arrive; progress is
        // compared between these rounds. Any growth of the spy starts the half second again.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (progress.size() != seen) {
            seen = progress.size();
            still.restart();
        }
    }
    return true;
}

// Holds one service, one client and one recorder of error reports for a test. The client is
// initialized but not yet ready: it has neither endpoint nor token until the test or makeReady()
// sets them.
class MessageServiceClientTest : public ::testing::Test
{
protected:
    // A failed assertion here makes GoogleTest skip the test body, but TearDown() still runs, so
    // deInitialize() can be reached on a client that was not initialized.
    void SetUp() override
    {
        trustLoopbackMessageService();
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(client->initialize());
    }

    void TearDown() override { client->deInitialize(); }

    // Kept apart from SetUp() because the readiness test and the test of requests that cannot
    // start need a client without an endpoint.
    void makeReady()
    {
        client->setApiEndpointInfo(loopbackMessageServiceEndpoint(service));
        client->setSmapiAccessToken("real-token");
    }

    // Members are destroyed in reverse order, so the fixture lets go of the client before the
    // recorder and the service it talks to. Keep the service declared first.
    LoopbackMessageService service;
    // The same object is handed to the client below, which lets a test read here what the client
    // reported.
    std::shared_ptr<RecordingErrorsReportsApi> reports = std::make_shared<RecordingErrorsReportsApi>();
    std::shared_ptr<MessageServiceClient> client =
        std::make_shared<MessageServiceClient>(nullptr, reports, QStringLiteral("client"));
};

// Goes through the incomplete states in turn: a token alone, then a token with a plain http
// endpoint. Neither may signal readiness; the https endpoint then does.
TEST_F(MessageServiceClientTest, ReadinessNeedsBothAnHttpsEndpointAndTheToken)
{
    QSignalSpy ready(client.get(), &MessageServiceClientInterface::callbackReady);
    client->setSmapiAccessToken("t1");
    EXPECT_EQ(ready.size(), 0);
    // Host and port are filled in and a token is already held, so the http scheme is what must
    // keep this endpoint from being accepted.
    ApiEndpoint plain;
    plain.url = QStringLiteral("http://127.0.0.1:1");
    plain.host = QStringLiteral("127.0.0.1");
    plain.port = 1;
    client->setApiEndpointInfo(plain);
    EXPECT_EQ(ready.size(), 0);
    // The refused endpoint must not be kept either: a base address left behind would let requests
    // go out unencrypted.
    EXPECT_TRUE(client->smapiClient()->baseUrls().isEmpty());
    makeReady();
    // The token "t1" is still held, so the endpoint alone completes the pair and gives the first
    // signal. Setting a token on a client that is already ready gives the second.
    EXPECT_EQ(ready.size(), 2);  // the endpoint, then the renewed token
    // The later token replaces "t1" instead of being ignored because one was already set.
    EXPECT_EQ(client->smapiClient()->accessToken(), "real-token");
}

// Follows one message through three calls: the send, the download of its header by hash, and the
// history that returns it. The later steps rely on the service having kept what the first one
// posted.
TEST_F(MessageServiceClientTest, AnEncryptedMessageTravelsOutAndComesBackWithItsHeader)
{
    makeReady();
    QSignalSpy sent(client.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info;
    info.groupId = 42;
    // Written to the JSON as a decimal number: 0xabc appears as 2748 in the expected body.
    info.certsHash = 0xabc;
    info.headerHash = "HASH0123";
    // Zero means that no message is being edited, and it goes out as null, not as 0.
    info.editMessageIdCopy = 0;
    // This entry has an id but no URL. The expected body shows it left out: the file list goes out
    // with count 0.
    UploadFileInfo noUrl;
    noUrl.fileId = "f0";
    client->sendMessage(11, info, {noUrl}, "cipher-text", "header-bytes");
    ASSERT_TRUE(sent.wait(5000));
    EXPECT_EQ(sent.at(0).at(0).toLongLong(), 11);
    EXPECT_EQ(sent.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(sent.at(0).at(2).toLongLong(), 1);
    // Compared to the millisecond, so a creation time cut to whole seconds would fail on the final
    // 1.
    EXPECT_EQ(sent.at(0).at(3).toDateTime().toMSecsSinceEpoch(), 1700000000001);
    // The body is compared as bytes, not as parsed JSON, so a change in the order of the fields,
    // the version numbers or the null values fails the test.
    const QByteArray body = service.requests().first().body;
    EXPECT_EQ(body, QByteArray(R"({"__data_version__":3,"chatId":42,"senderMessageId":11,"encryptedData":"cipher-text",)"
                               R"("certificateListHash":2748,"encryptHeader":{"__data_version__":1,"hash":"HASH0123",)"
                               R"("data":"header-bytes"},"fileList":{"count":0},"editMessageId":null,)"
                               R"("mentionList":{"count":0}})"));

    QSignalSpy header(client.get(), &MessageServiceClientInterface::callbackHeaderDownloadResult);
    // The message id 1 is not part of the request path. The client has to remember it and put it
    // into the result, which is checked below.
    client->downloadHeader(42, 1, "HASH0123");
    ASSERT_TRUE(header.wait(5000));
    // The hash travels as the hex of its characters: "HASH0123" becomes 4841534830313233, which
    // keeps any byte of a hash fit for a URL path.
    EXPECT_EQ(service.requests().last().path, "/encrypted_header/42/" + QByteArray("HASH0123").toHex());
    EXPECT_EQ(header.at(0).at(0).toULongLong(), 1u);
    EXPECT_EQ(header.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(header.at(0).at(2).toByteArray(), "header-bytes");

    QSignalSpy history(client.get(), &MessageServiceClientInterface::callbackGetChatMessagesResult);
    ChatMessagesQuery query;
    query.opaque = 900;
    query.chatId = 42;
    query.count = -1;
    // In the path, -1 as first message id becomes 4294967295, its value as an unsigned 32-bit
    // number, while the offset -2 and the count -1 keep their signs.
    query.firstMessageId = -1;
    query.offset = -2;
    client->getChatMessages(query);
    ASSERT_TRUE(history.wait(5000));
    EXPECT_EQ(service.requests().last().path, "/chat_messages_by_offset/42/0/4294967295/-2/-1");
    EXPECT_EQ(history.at(0).at(0).toLongLong(), 900);
    const GetMessagesResultList messages = history.at(0).at(2).value<GetMessagesResultList>();
    // Fatal on purpose: the lines below index the first message and must not run on an empty list.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0)->chatId, 42);
    EXPECT_EQ(messages.at(0)->messageId, 1);
    EXPECT_EQ(messages.at(0)->senderMessageId, 11);
    EXPECT_EQ(messages.at(0)->message, "cipher-text");
    // The entry that tied the answer to opaque 900 must be gone once the answer has been
    // delivered, or entries would pile up with each fetch.
    EXPECT_EQ(client->pendingHistoryRequestCount(), 0);
}

// Three header requests are in flight together and are answered in another order than they were
// made. Since an answer carries no message id, the client has to match it by the request it
// belongs to.
TEST_F(MessageServiceClientTest, HeaderAnswersOutOfOrderKeepTheirOwnMessageIds)
{
    makeReady();
    for (int i = 1; i <= 3; ++i) {
        LoopbackMessageService::Answer answer;
        // The header text carries the request's number, so a mix-up shows in the bytes as well as
        // in the message id.
        answer.body = "{\"__data_version__\":1,\"result\":" + LoopbackMessageService::errorJson(0, 0, "")
                      + ",\"encryptHeader\":\"header-" + QByteArray::number(i) + "\"}";
        service.queueAnswer("/encrypted_header/5/" + QByteArray("h" + QByteArray::number(i)).toHex(), answer);
    }
    // Holding the answers makes sure that all three requests have arrived before the first is
    // answered. Otherwise they could finish one by one, and their order would not be tested.
    service.setHoldAnswers(true);
    QSignalSpy header(client.get(), &MessageServiceClientInterface::callbackHeaderDownloadResult);
    for (int i = 1; i <= 3; ++i)
        client->downloadHeader(5, quint64(100 + i), "h" + QByteArray::number(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.heldAnswerCount() == 3; }, 5000));
    // The last request is answered first, so handing answers out first in, first out would give
    // message 101 the text "header-3" and fail at once.
    for (const int i : {3, 1, 2}) {
        ASSERT_TRUE(service.releaseHeldAnswer(QByteArray("h" + QByteArray::number(i)).toHex()));
        // The expected number of results follows from the release order: 1 after answer 3, 2 after
        // answer 1 and 3 after answer 2. Once it is reached, last() is the answer just released.
        ASSERT_TRUE(QTest::qWaitFor([&] { return header.size() == (i == 3 ? 1 : i == 1 ? 2 : 3); }, 5000));
        EXPECT_EQ(header.last().at(0).toULongLong(), quint64(100 + i));
        EXPECT_EQ(header.last().at(2).toByteArray(), "header-" + QByteArray::number(i));
    }
    EXPECT_EQ(client->pendingHeaderRequestCount(), 0);
}

// Sends through three different endpoints and meets a different failure at each. Two of them are
// conditions with a result of their own and leave no error report; the plain failure leaves
// exactly one.
TEST_F(MessageServiceClientTest, SendResultsClassifyAndReportAsTheServiceAnswers)
{
    makeReady();
    QSignalSpy sent(client.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    UploadFileInfo info;
    info.groupId = 8;
    info.senderHash = "sender";

    LoopbackMessageService::Answer unauthorized;
    // Status 419 is answered as AuthorizationFailed, not as a general failure, and sends no
    // report.
    unauthorized.status = 419;
    service.queueAnswer("/chat_message_v2", unauthorized);
    client->sendNonSecretMessage(1, info, "x");
    // wait() returns on a signal emitted after it was called, so one spy serves all three sends
    // and last() is always the newest result.
    ASSERT_TRUE(sent.wait(5000));
    EXPECT_EQ(sent.last().at(1).value<MessageServiceRequestResult>(), AuthorizationFailed);
    EXPECT_TRUE(reports->reports.isEmpty());

    LoopbackMessageService::Answer certificates;
    // The HTTP exchange itself succeeds here; the failure is in the body's result object. Its
    // senderMessageId of 2 matches the send below, and the new certificates come in the same
    // answer.
    certificates.body = "{\"__data_version__\":1,\"result\":" + LoopbackMessageService::errorJson(4, 7, "certs")
                        + ",\"senderMessageId\":2,\"messageId\":null,\"certificates\":{\"count\":1,\"0\":\"PEM\"},"
                          "\"created\":null}";
    service.queueAnswer("/encrypted_chat_message_v2", certificates);
    client->sendMessage(2, info, {}, "c", QByteArray());
    ASSERT_TRUE(sent.wait(5000));
    EXPECT_EQ(sent.last().at(1).value<MessageServiceRequestResult>(), CertificatesChanged);
    // The null messageId of the answer becomes 0, and the null creation time below becomes an
    // invalid QDateTime, so receivers must check the result before they use either.
    EXPECT_EQ(sent.last().at(2).toLongLong(), 0);
    EXPECT_FALSE(sent.last().at(3).toDateTime().isValid());
    EXPECT_TRUE(reports->reports.isEmpty());
    QByteArrayList taken;
    // The certificates are not part of the signal. They wait under the sender's message id and are
    // handed out once: the first call returns "PEM", and the second one below returns false.
    EXPECT_TRUE(client->takeNewCertificates(2, taken));
    EXPECT_EQ(taken, QByteArrayList{"PEM"});
    EXPECT_FALSE(client->takeNewCertificates(2, taken));
    // The message was sent with empty header bytes, so the body must not contain a header object.
    EXPECT_FALSE(service.requests().last().body.contains("encryptHeader\":{"));

    LoopbackMessageService::Answer serverError;
    serverError.status = 500;
    service.queueAnswer("/chat_service_message", serverError);
    client->sendServiceMessage(3, info, "svc");
    ASSERT_TRUE(sent.wait(5000));
    EXPECT_EQ(sent.last().at(1).value<MessageServiceRequestResult>(), Failed);
    // The two earlier sends left the list empty, so this single report belongs to the service
    // message, and at(0) below is valid.
    ASSERT_EQ(reports->reports.size(), 1);
    EXPECT_EQ(reports->reports.at(0).kind, RecordingErrorsReportsApi::UploadError);
    EXPECT_TRUE(reports->reports.at(0).errorText.startsWith(QStringLiteral("sendServiceMessage error string: ")));
    EXPECT_EQ(reports->reports.at(0).senderHash, "sender");
    EXPECT_EQ(reports->reports.at(0).senderMessageId, 3u);
    // The report names the chat by the groupId of the upload info, which is 8 here.
    EXPECT_EQ(reports->reports.at(0).chatIdOnServer, 8);
}

// A post that cannot start (here: no endpoint yet, so no base address) is
// answered as failed at once, as a header or history fetch is: its upload
// waits for that answer, and without one it would wait for good.
TEST_F(MessageServiceClientTest, AnUploadRequestThatCannotStartIsAnsweredAsFailed)
{
    // A token without an endpoint: the state in which the client has credentials but no address to
    // send to.
    client->setSmapiAccessToken("real-token");
    ASSERT_TRUE(client->smapiClient()->baseUrls().isEmpty());
    QSignalSpy sent(client.get(), &MessageServiceClientInterface::callbackSendMessageResult);
    QSignalSpy prepared(client.get(), &MessageServiceClientInterface::callbackPrepareFileUploadDataResult);
    UploadFileInfo info;
    info.groupId = 8;
    info.senderHash = "sender";

    client->sendMessage(11, info, {}, "c", QByteArray());
    client->sendNonSecretMessage(12, info, "x");
    client->sendServiceMessage(13, info, "svc");
    client->sendPrepareFileUploadData(14, "hash", 10);
    // One pass over the events is enough, with no timed wait: the failures need no network, so
    // they must be there by now.
    QCoreApplication::processEvents();

    ASSERT_EQ(sent.size(), 3);
    // The results have to come in the order of the calls, one for each, with the sender's id
    // intact so that the right upload is released.
    const QList<qlonglong> ids = {11, 12, 13};
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(sent.at(i).at(0).toLongLong(), ids.at(i));
        EXPECT_EQ(sent.at(i).at(1).value<MessageServiceRequestResult>(), Failed);
        EXPECT_EQ(sent.at(i).at(2).toLongLong(), 0);
    }
    ASSERT_EQ(prepared.size(), 1);
    EXPECT_EQ(prepared.first().at(0).toLongLong(), 14);
    EXPECT_EQ(prepared.first().at(1).value<MessageServiceRequestResult>(), Failed);
    // A failed preparation still delivers a data object, but with an empty upload address, so the
    // result has to be checked before the address is used.
    EXPECT_TRUE(prepared.first().at(2).value<PrepareFileUploadData>().uploadUrl.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

// Takes one block through its whole life: prepare gives the addresses and headers, the upload uses
// them, and the download address from the same answer brings the bytes back.
TEST_F(MessageServiceClientTest, UploadSendsTheServiceHeadersInOrderAndTheBlockComesBack)
{
    makeReady();
    QSignalSpy prepared(client.get(), &MessageServiceClientInterface::callbackPrepareFileUploadDataResult);
    client->sendPrepareFileUploadData(7, "content-hash", 3000);
    ASSERT_TRUE(prepared.wait(5000));
    // The content type is sent as an empty string and the size as a number; the bytes themselves
    // are not part of this request.
    EXPECT_EQ(service.requests().last().body,
              QByteArray(R"({"__data_version__":1,"hash":"content-hash","hashType":"sha256","contentType":"",)"
                         R"("size":3000})"));
    ASSERT_EQ(prepared.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    const PrepareFileUploadData data = prepared.at(0).at(2).value<PrepareFileUploadData>();
    EXPECT_EQ(data.uploadUrl, service.baseUrl() + "/blocks/1");
    ASSERT_EQ(data.httpHeaders.size(), 2);

    const QByteArray content(3000, 'z');
    // The buffer lives on the stack and is read while the upload runs, so it has to outlive the
    // transfer. The wait for the result below keeps it in scope long enough.
    QBuffer body;
    body.setData(content);
    body.open(QIODevice::ReadOnly);
    QSignalSpy progress(client.get(), &MessageServiceClientInterface::callbackUploadProgress);
    QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
    client->beginFileUpload(7, data, borrowedDevice(body));
    ASSERT_TRUE(uploaded.wait(5000));
    EXPECT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), Success);
    EXPECT_EQ(service.storedBlock("/blocks/1"), content);
    const LoopbackMessageService::Request put = service.requests().last();
    EXPECT_EQ(put.method, "PUT");
    QList<QByteArray> blockHeaders;
    // The stack adds headers of its own, so only those with the service's prefix are picked out.
    // They are collected in the order received, which must be the order the service gave them in.
    for (const auto& pair : put.headers) {
        if (pair.first.startsWith("x-block-"))
            blockHeaders.append(pair.first + "=" + pair.second);
    }
    EXPECT_EQ(blockHeaders, (QList<QByteArray>{"x-block-first=1", "x-block-second=2"}));
    // The block goes to an address handed out by the service, and the access token must not travel
    // along with it.
    EXPECT_FALSE(put.hasHeader("x-smapi-token"));
    // Without this the loop below would pass on an upload that reported no progress at all.
    ASSERT_FALSE(progress.isEmpty());
    for (const QList<QVariant>& step : progress) {
        // The second argument is the number of bytes sent so far and the third the total. A report
        // of 0 bytes sent is not allowed.
        EXPECT_GT(step.at(1).toLongLong(), 0);
        EXPECT_EQ(step.at(2).toLongLong(), 3000);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("block"));
    QSignalSpy downloaded(client.get(), &MessageServiceClientInterface::callbackFileDownloadResult);
    // The 9 and the 2 are the caller's own values and return unchanged in the result, so that the
    // caller can tell which file it is for.
    client->downloadFile(9, 2, QString::fromUtf8(data.downloadUrl), path);
    ASSERT_TRUE(downloaded.wait(5000));
    EXPECT_EQ(downloaded.at(0).at(0).toULongLong(), 9u);
    EXPECT_EQ(downloaded.at(0).at(1).value<qint8>(), 2);
    EXPECT_EQ(downloaded.at(0).at(2).value<MessageServiceRequestResult>(), Success);
    // Read straight after the result, so the content must have left the client's own write buffers
    // before success is announced.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

// Covers a dropped connection, a cancel, a missing block and a target that cannot be opened. The
// spies are kept across the steps, so the running totals also catch a second result for an earlier
// transfer.
TEST_F(MessageServiceClientTest, TransferFailuresAndCancelEndInOneResultEach)
{
    makeReady();
    PrepareFileUploadData data;
    data.uploadUrl = service.baseUrl() + "/blocks/closing";
    service.setDropRequestsTo("/blocks/closing");
    QBuffer body;
    body.setData(QByteArray(200000, 'q'));
    body.open(QIODevice::ReadOnly);
    QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
    client->beginFileUpload(1, data, borrowedDevice(body));
    ASSERT_TRUE(uploaded.wait(5000));
    // A connection that the service closes in mid-transfer has its own result, distinct from
    // Failed and from Cancelled.
    EXPECT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), ConnectionClosed);

    // Cancelled while the service keeps silent.
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service.queueAnswer("/blocks/silent", silent);
    data.uploadUrl = service.baseUrl() + "/blocks/silent";
    QBuffer small;
    small.setData("abc");
    small.open(QIODevice::ReadOnly);
    client->beginFileUpload(2, data, borrowedDevice(small));
    // Waits until the service has the request, so that the cancel below hits a running transfer
    // and not one that is still connecting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<LoopbackMessageService::Request> requests = service.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const LoopbackMessageService::Request& r) { return r.path == "/blocks/silent"; });
        },
        5000));
    // The first cancel ends the upload. The repeat and the unknown id 55 must do nothing, which
    // the exact count below proves.
    client->cancelUpload(2);
    client->cancelUpload(2);
    client->cancelUpload(55);
    // A fixed wait, because the thing to rule out is an extra result, and there is no signal to
    // wait for when it rightly stays away.
    QTest::qWait(50);
    // One result from the dropped upload and one from the cancelled one; a third would come from
    // the needless cancels.
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_EQ(uploaded.at(1).at(0).toLongLong(), 2);
    EXPECT_EQ(uploaded.at(1).at(1).value<MessageServiceRequestResult>(), Cancelled);

    QTemporaryDir dir;
    QSignalSpy downloaded(client.get(), &MessageServiceClientInterface::callbackFileDownloadResult);
    client->downloadFile(3, 0, QString::fromUtf8(service.baseUrl() + "/blocks/missing"), dir.filePath("m"));
    ASSERT_TRUE(downloaded.wait(5000));
    EXPECT_EQ(downloaded.at(0).at(2).value<MessageServiceRequestResult>(), Failed);
    ASSERT_FALSE(reports->reports.isEmpty());
    // The report ends in the number of the Qt error, not its name. For a 404 that is 203, so the
    // text reads "error while downloading file: 203".
    EXPECT_EQ(reports->reports.last().errorText,
              QStringLiteral("error while downloading file: ") + QString::number(int(QNetworkReply::ContentNotFoundError)));

    // A target that cannot be opened is a failure, never a success.
    service.storeBlock("/blocks/present", "data");
    // The block exists and could be fetched, so the missing directory of the target is the one
    // reason for this download to fail.
    client->downloadFile(4, 0, QString::fromUtf8(service.baseUrl() + "/blocks/present"),
                         dir.filePath(QStringLiteral("no/such/dir/file")));
    // The spy already holds the result for the missing block, so the wait is for its second entry.
    // Counting also works if the failure is signalled before the call returns, which wait() would
    // miss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.size() == 2; }, 5000));
    EXPECT_EQ(downloaded.at(1).at(2).value<MessageServiceRequestResult>(), Failed);
}

// Each failed block transfer leaves one warning that names why it failed (the
// TLS errors, the server's answer or the network's error), and never the
// address, whose query may carry the service's grant.
TEST_F(MessageServiceClientTest, AFailedTransferWarnsWithItsReasonAndNoAddress)
{
    makeReady();
    // Its certificate comes from another authority than the one the fixture trusts, so a transfer
    // to it ends in the TLS handshake and the path in the address plays no part.
    LoopbackMessageService foreign(LoopbackMessageService::Certificate::ForeignCa);
    ASSERT_TRUE(foreign.start());
    // Listening and closing again yields a port number that was free a moment ago. With nobody
    // listening there, the connection is refused at once instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray closedUrl = "https://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    LoopbackMessageService::Answer unavailable;
    unavailable.status = 503;
    service.queueAnswer("/blocks/busy", unavailable);
    // The addresses carry a grant in the query, in uploads and downloads alike, so that a warning
    // that quotes the address is caught whatever the cause of the failure.
    const struct
    {
        QByteArray url;
        bool upload;
        const char* warning;  // after "file upload failed, message N - " or "file download failed, file N - "
    } cases[] = {
        {foreign.baseUrl() + "/blocks/1?grant=secret-grant", true, "TLS: "},
        {service.baseUrl() + "/blocks/busy?grant=secret-grant", true, "server: HTTP 503 Status"},
        {closedUrl + "/blocks/2?grant=secret-grant", true, "network: ConnectionRefusedError"},
        {service.baseUrl() + "/blocks/missing?grant=secret-grant", false, "server: HTTP 404 Not Found"},
        {foreign.baseUrl() + "/blocks/3?grant=secret-grant", false, "TLS: "},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 id = 20;
    for (const auto& c : cases) {
        ++id;
        // Made anew for each case, so the count of one line below covers this transfer alone.
        LogCapture warnings("c.smapi.nt", QtWarningMsg);
        if (c.upload) {
            QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
            PrepareFileUploadData data;
            data.uploadUrl = c.url;
            QBuffer body;
            body.setData(QByteArray(3000, 'w'));
            body.open(QIODevice::ReadOnly);
            client->beginFileUpload(id, data, borrowedDevice(body));
            ASSERT_TRUE(uploaded.wait(5000)) << c.url.constData();
            // The uploads fail for different reasons and need not share one result code, so it is
            // only required that they do not succeed.
            EXPECT_NE(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), Success) << c.url.constData();
        } else {
            QSignalSpy downloaded(client.get(), &MessageServiceClientInterface::callbackFileDownloadResult);
            client->downloadFile(quint64(id), 0, QString::fromUtf8(c.url), dir.filePath(QString::number(id)));
            ASSERT_TRUE(downloaded.wait(5000)) << c.url.constData();
            EXPECT_EQ(downloaded.at(0).at(2).value<MessageServiceRequestResult>(), Failed) << c.url.constData();
        }
        const QStringList lines = warnings.lines();
        ASSERT_EQ(lines.size(), 1) << c.url.constData() << " " << qPrintable(lines.join(QLatin1Char('|')));
        // The id ties the warning to its transfer. For the first case the line has to begin with
        // "file upload failed, message 21 - TLS: ".
        const QString prefix = (c.upload ? QStringLiteral("file upload failed, message %1 - ")
                                         : QStringLiteral("file download failed, file %1 - ")).arg(id);
        EXPECT_TRUE(lines.first().startsWith(prefix + QLatin1String(c.warning))) << qPrintable(lines.first());
        // Qt's own error text for an HTTP failure contains the full address ("Error transferring
        // ... - server replied: ..."), so logging that text unchanged would fail here.
        EXPECT_FALSE(lines.first().contains(QLatin1String("secret-grant"))) << qPrintable(lines.first());
        EXPECT_FALSE(lines.first().contains(QLatin1String("/blocks/"))) << qPrintable(lines.first());
    }
}

// A download that brings no byte for 60 s ends as a network problem (a try
// its caller counts and may repeat), not as a stop; every byte restarts the
// wait.
TEST_F(MessageServiceClientTest, ADownloadThatBringsNothingFor60SecondsEndsAsANetworkProblem)
{
    makeReady();
    ManualTimerClock clock;
    // Has to come before the download starts, because the transfer takes its timer from the
    // factory in use at that time.
    client->setTransferTimerFactory(clock.factory());
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    LoopbackMessageService::Answer stalled;
    stalled.contentType = "application/octet-stream";
    stalled.body = "0123456789";
    // Of the ten bytes in the body the first four, "0123", are sent; then the connection stays
    // open with nothing more on it.
    stalled.stallAfter = 4;
    const struct
    {
        const char* name;
        LoopbackMessageService::Answer answer;
        // Counted from the start of the case. Silence ends at 60000; with bytes at 40000 the wait
        // begins again and ends at 40000 + 60000 = 100000.
        qint64 timesOutAtMs;  // the bytes come at 40 s
    } cases[] = {
        {"the service accepts the request and keeps silent", silent, 60000},
        {"the service stalls after the first bytes", stalled, 100000},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    quint64 id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const QByteArray path = "/blocks/idle-" + QByteArray::number(id);
        service.queueAnswer(path, c.answer);
        const int reportsBefore = reports->reports.size();
        LogCapture warnings("c.smapi.nt", QtWarningMsg);
        QSignalSpy downloaded(client.get(), &MessageServiceClientInterface::callbackFileDownloadResult);
        // The clock is shared by the cases and is not set back. The first ends at 60000, so the
        // second starts there and ends at 160000.
        const qint64 start = clock.now();
        client->downloadFile(id, 1, QString::fromUtf8(service.baseUrl() + path), dir.filePath(QString::number(id)));
        // The clock moves before the event loop runs again, so whatever the service sends reaches
        // the client at 40 s and not at the start.
        clock.advance(40000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount(path) == 1; }, 5000));
        // Zero marks a case in which no byte comes; then there is no restart to wait for.
        const int arriving = c.answer.stallAfter > 0 ? c.answer.stallAfter : 0;
        if (arriving > 0) {
            // The head and the first bytes come together; progress reports
            // are choked by the network stack, so watch the wait restart.
            ASSERT_GT(clock.timersMade(), 0);
            // Timers are numbered in the order they were made, so the newest one belongs to this
            // download.
            const int timer = clock.timersMade() - 1;
            // The deadline has to move before the clock goes on. Otherwise the clock could pass
            // the old deadline while the bytes are still unread, and the download would end 40 s
            // too early.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.deadlineOf(timer) == start + 40000 + 60000; }, 5000));
        }

        ASSERT_TRUE(endsOnceAt(clock, start + c.timesOutAtMs, downloaded));
        EXPECT_EQ(downloaded.at(0).at(0).toULongLong(), id);
        EXPECT_EQ(downloaded.at(0).at(1).value<qint8>(), 1);
        EXPECT_EQ(downloaded.at(0).at(2).value<MessageServiceRequestResult>(), NetworkProblem);
        EXPECT_EQ(reports->reports.size(), reportsBefore) << "a network problem sends no report";
        // The target file exists in both cases: empty after the silent answer, and with "0123"
        // after the stalled one.
        QFile written(dir.filePath(QString::number(id)));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), c.answer.body.left(arriving)) << "what came is left to the caller";
        const QStringList lines = warnings.lines();
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(QLatin1Char('|')));
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("file download failed, file %1 - network: ").arg(id)))
            << qPrintable(lines.first());
        // The timer must be gone with the transfer; one still running could fire for a download
        // that has already ended.
        EXPECT_EQ(clock.activeTimers(), 0);
    }
}

// An upload that moves no byte either way for 60 s ends as a network problem,
// not as a stop; bytes of the body going out and bytes of the answer coming
// in restart the wait.
TEST_F(MessageServiceClientTest, AnUploadThatMovesNothingFor60SecondsEndsAsANetworkProblem)
{
    makeReady();
    ManualTimerClock clock;
    client->setTransferTimerFactory(clock.factory());
    // Takes the connection and never speaks, so not one byte of the body leaves.
    QTcpServer mute;
    // The address below says https, but nothing here ever answers the TLS handshake, so the upload
    // gets as far as a connection and no further.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    const QByteArray muteUrl = "https://127.0.0.1:" + QByteArray::number(mute.serverPort()) + "/blocks/mute";
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    LoopbackMessageService::Answer slowAnswer;
    slowAnswer.contentType = "text/plain";
    slowAnswer.body = "stored, thank you";
    slowAnswer.stallAfter = 6;
    const struct
    {
        const char* name;
        QByteArray path;  // on the service; empty: the mute address
        LoopbackMessageService::Answer answer;
        // Both times count from the start of the case. In the third one the body leaves at 40 s
        // and the answer begins at 70 s, so the end is at 70000 + 60000 = 130000.
        qint64 answerAtMs;  // when the held answer is let go; 0: none is held
        qint64 timesOutAtMs;  // the body goes out at 40 s, if at all
    } cases[] = {
        {"the connection is taken and never spoken on", QByteArray(), {}, 0, 60000},
        {"the service takes the whole body and never answers", "/blocks/unanswered", silent, 0, 100000},
        {"the service starts its answer at 70 s, then stalls", "/blocks/slow", slowAnswer, 70000, 130000},
    };
    const QByteArray content(3000, 'u');
    qint64 id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        PrepareFileUploadData data;
        if (c.path.isEmpty()) {
            data.uploadUrl = muteUrl;
        } else {
            data.uploadUrl = service.baseUrl() + c.path;
            service.queueAnswer(c.path, c.answer);
        }
        // Set for every case, so that holding is on just for the one whose answer is let go later.
        service.setHoldAnswers(c.answerAtMs > 0);
        QBuffer body;
        body.setData(content);
        body.open(QIODevice::ReadOnly);
        const int reportsBefore = reports->reports.size();
        LogCapture warnings("c.smapi.nt", QtWarningMsg);
        QSignalSpy progress(client.get(), &MessageServiceClientInterface::callbackUploadProgress);
        QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
        const qint64 start = clock.now();
        client->beginFileUpload(id, data, borrowedDevice(body));
        clock.advance(40000);
        if (c.path.isEmpty()) {
            // The connection is left waiting in the server's queue and never taken out. Seeing it
            // there proves that the client did connect, so what follows is silence and not a
            // failed connection.
            ASSERT_TRUE(QTest::qWaitFor([&] { return mute.hasPendingConnections(); }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount(c.path) == 1; }, 5000));
            // The last report of the body is never choked: all of it has left.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !progress.isEmpty() && progress.last().at(1).toLongLong() == content.size(); }, 5000));
        }
        if (c.answerAtMs > 0) {
            // The clock already stands 40 s into the case, so this adds 70000 - 40000 = 30000 and
            // not the full 70 s.
            clock.advance(c.answerAtMs - (clock.now() - start));
            ASSERT_TRUE(service.releaseHeldAnswer(c.path));
            const int timer = clock.timersMade() - 1;
            // The first six bytes of the answer must have restarted the wait before the clock
            // moves again; otherwise the old deadline of 100 s would still apply.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.deadlineOf(timer) == start + c.answerAtMs + 60000; }, 5000));
        }

        ASSERT_TRUE(endsOnceAt(clock, start + c.timesOutAtMs, uploaded));
        EXPECT_EQ(uploaded.at(0).at(0).toLongLong(), id);
        EXPECT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), NetworkProblem);
        EXPECT_EQ(reports->reports.size(), reportsBefore) << "a network problem sends no report";
        const QStringList lines = warnings.lines();
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(QLatin1Char('|')));
        // Compared as a whole line: a time-out has a fixed text, unlike the failures whose wording
        // comes from the network stack.
        EXPECT_EQ(lines.first(), QStringLiteral("file upload failed, message %1 - network: no data for 60 s").arg(id));
        EXPECT_EQ(clock.activeTimers(), 0);
        // Ended: a cancel finds nothing to stop.
        client->cancelUpload(id);
        QCoreApplication::processEvents();
        EXPECT_EQ(uploaded.size(), 1);
    }
    service.setHoldAnswers(false);
}

// A body that leaves slowly is timed from its last bytes handed on, not from
// its start: the service reads a few MB of it in steps 50 s apart, and the
// upload ends 60 s after the last step.
TEST_F(MessageServiceClientTest, AnUploadWhoseBodyStillMovesIsTimedFromItsLastStep)
{
    makeReady();
    ManualTimerClock clock;
    client->setTransferTimerFactory(clock.factory());
    // 4 << 20 is 4194304 bytes, or 4 MiB. It is both what the service reads at first and what it
    // reads in each later step.
    constexpr int step = 4 << 20;
    LoopbackMessageService::Answer metered;
    metered.stopReadingAfter = step;
    service.queueAnswer("/blocks/metered", metered);
    PrepareFileUploadData data;
    data.uploadUrl = service.baseUrl() + "/blocks/metered";
    // Far more than the network's buffers hold, so that the client's writes
    // wait for the service's reads.
    const QByteArray content(8 * step, 'm');
    QBuffer body;
    body.setData(content);
    body.open(QIODevice::ReadOnly);
    LogCapture warnings("c.smapi.nt", QtWarningMsg);
    QSignalSpy progress(client.get(), &MessageServiceClientInterface::callbackUploadProgress);
    QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
    client->beginFileUpload(70, data, borrowedDevice(body));
    // Taken right after the start, since the timer is made within the call. The loop below follows
    // this one timer, so restarting must move its deadline and not replace it.
    const int timer = clock.timersMade() - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount("/blocks/metered") == 1; }, 5000));
    // Lets the first burst of writes finish while the clock still reads 0. A write left over from
    // it could otherwise restart the wait later and pass for the effect of a step.
    ASSERT_TRUE(standsStill(progress));
    // At 50000 the first deadline of 60000 has not passed, and the step moves it to 110000. At
    // 100000 that one has not passed either, and the step moves it to 160000. A wait counted from
    // the start would have ended the upload within the second round.
    for (int i = 1; i <= 2; ++i) {
        clock.advance(50000);
        QCoreApplication::processEvents();
        ASSERT_TRUE(uploaded.isEmpty()) << "ended by " << clock.now() << " ms";
        ASSERT_TRUE(service.readMoreOf("/blocks/metered", step));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.deadlineOf(timer) == clock.now() + 60000; }, 5000))
            << "the bytes moved at " << clock.now() << " ms did not restart the wait";
        // The clock may move only when the writes have come to rest, so that all the bytes of this
        // step are timed at the present reading.
        ASSERT_TRUE(standsStill(progress));
    }
    // The body is 8 steps long and the service reads 3 of them. Were all of it handed on, the end
    // would show a wait for the answer and not a body that has stopped moving.
    ASSERT_LT(progress.last().at(1).toLongLong(), content.size()) << "the body stalled before its end";

    ASSERT_EQ(clock.now(), 100000);
    ASSERT_TRUE(endsOnceAt(clock, 100000 + 60000, uploaded));
    EXPECT_EQ(uploaded.at(0).at(0).toLongLong(), 70);
    EXPECT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), NetworkProblem);
    EXPECT_TRUE(reports->reports.isEmpty());
    EXPECT_EQ(warnings.lines(),
              QStringList{QStringLiteral("file upload failed, message 70 - network: no data for 60 s")});
    const QByteArray read = service.requests().last().body;
    // The service read one step at the start and one in each round: 3 * 4194304 = 12582912 bytes.
    EXPECT_EQ(read.size(), 3 * step);
    EXPECT_TRUE(content.startsWith(read));
    EXPECT_EQ(clock.activeTimers(), 0);
}

// A cancelled transfer is no failure: no warning.
TEST_F(MessageServiceClientTest, ACancelledUploadLeavesNoWarning)
{
    makeReady();
    LoopbackMessageService::Answer silent;
    silent.silent = true;
    service.queueAnswer("/blocks/quiet", silent);
    PrepareFileUploadData data;
    data.uploadUrl = service.baseUrl() + "/blocks/quiet";
    QBuffer body;
    body.setData("abc");
    body.open(QIODevice::ReadOnly);
    LogCapture warnings("c.smapi.nt", QtWarningMsg);
    QSignalSpy uploaded(client.get(), &MessageServiceClientInterface::callbackSendFileResult);
    client->beginFileUpload(9, data, borrowedDevice(body));
    // The upload is cancelled while it waits for an answer, so the abort of a live connection is
    // what must stay out of the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount("/blocks/quiet") == 1; }, 5000));
    client->cancelUpload(9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploaded.size() == 1; }, 5000));
    // Checked before the log: an empty log would prove nothing if the upload had not ended as
    // cancelled.
    EXPECT_EQ(uploaded.at(0).at(1).value<MessageServiceRequestResult>(), Cancelled);
    EXPECT_TRUE(warnings.lines().isEmpty()) << qPrintable(warnings.lines().join(QLatin1Char('|')));
}

// Asks for 26 chats, one more than a batch holds, so the split into 25 and 1 shows as two requests
// and two results.
TEST_F(MessageServiceClientTest, ServiceMessageQueriesGoInBatchesOfTwentyFive)
{
    makeReady();
    QSignalSpy fetched(client.get(), &MessageServiceClientInterface::callbackGetServiceMessagesResult);
    // An empty list must not lead to a request with count 0.
    client->requestServiceMessages({});
    QTest::qWait(50);
    EXPECT_TRUE(service.requests().isEmpty());

    ServiceMessagesQueryList queries;
    // Chats without any known message id still get a starting point: the expected text for chat 1
    // has t 1152921504606846976, which is 2^60, and c 0.
    for (int i = 0; i < 26; ++i)
        queries.append({i, QString(), QString()});
    // With both ids set, the later one is the starting point: the query for chat 0 carries c 7,
    // not 5. The leading 10000000 is hexadecimal and gives t 268435456.
    queries[0].lastReadServiceMessageId = QStringLiteral("10000000-0000-0000-0000-000000000005");
    queries[0].lastServiceMessageId = QStringLiteral("10000000-0000-0000-0000-000000000007");
    client->requestServiceMessages(queries);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched.size() == 2; }, 5000));
    ASSERT_EQ(service.requests().size(), 2);
    // The JSON query is part of the URL path and arrives percent-encoded, so it is decoded before
    // it is compared.
    QByteArray first = QByteArray::fromPercentEncoding(service.requests().at(0).path);
    QByteArray second = QByteArray::fromPercentEncoding(service.requests().at(1).path);
    // The two requests can reach the service in either order, so the full batch is found by its
    // count and put first.
    if (!first.contains("\"count\":25"))
        std::swap(first, second);
    // The text form puts the UUID's time fields in their own order: these two
    // share "t" and differ in "c", 7 over 5.
    EXPECT_TRUE(first.startsWith(R"(/chat_service_messages/{"count":25,"0":{"__data_version__":1,"chatId":0,)"
                                 R"("fromMessageId":{"t":268435456,"c":7}},"1":{"__data_version__":1,"chatId":1,)"
                                 R"("fromMessageId":{"t":1152921504606846976,"c":0}})"))
        << first.left(200).constData();
    // The path goes on after the closing brace of the JSON with a last segment, which is 0 here.
    EXPECT_TRUE(first.endsWith("}/0"));
    // Entries are numbered from "0" again in the second batch, so the 26th query, for chat 25, has
    // the key "0" and not "25".
    EXPECT_TRUE(second.startsWith(R"(/chat_service_messages/{"count":1,"0":{"__data_version__":1,"chatId":25,)"))
        << second.constData();
}

}  // namespace
