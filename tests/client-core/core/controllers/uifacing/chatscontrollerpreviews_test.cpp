/*
 * Checks the controller's requests that answer through delegates: preview image downloads, instant
 * views, URL processing and chats reached through links. Images come over real connections from a
 * loopback server, so those tests wait in the event loop, while the controller's time limits run
 * on a manual clock that the tests advance. Instant view and join answers are emitted as signals
 * of the fixture's models; the controller matches the former by request id and the latter by
 * order. The delegates append to lists local to the test, so a list's size shows whether a request
 * was answered twice.
 */
#include "chatscontrollerfixture.h"

#include "core/controllers/uifacing/messagelink.h"
#include "core/controllers/uifacing/previewimagedownload.h"
#include "core/network/serverendpoint.h"
#include "peers/loopbackimageserver.h"
#include "support/loopbacktrust.h"
#include "support/manualtimerclock.h"

#include <QTest>

using namespace CoreApi;

namespace {

constexpr qint64 kPreviewsMessage = 601;
constexpr qint64 kPreviewsOtherMessage = 602;
constexpr qint64 kPreviewsNoAddressMessage = 603;
constexpr qint64 kPreviewsUnknownMessage = 699;
constexpr qint64 kPreviewsChat = 60;
constexpr qint64 kPreviewsCommentsChat = 61;
constexpr qint64 kPreviewsUnknownChat = 69;
// An upper bound in real time for network events. It has nothing to do with clock_, which moves
// only when a test advances it.
constexpr int kPreviewsWaitMs = 20000;

struct PreviewsImageAnswer
{
    // Starts at -1, a value no test expects, so an answer that was never filled in cannot pass for
    // a result.
    int result = -1;
    QByteArray image;
};

struct PreviewsIVAnswer
{
    int result = -1;
    IVUrlInfo info;
};

struct PreviewsProcessAnswer
{
    int result = -1;
    ProcessUrlInfo info;
};

using PreviewsChatAnswer = QPair<int, qint64>;

// The image server's authority joins Qt's defaults once, before any download
// takes a configuration.
void previewsTrustImageServer()
{
    // A local static is initialised on the first call alone, although the fixture's constructor
    // calls this for every test. The cast to void below only marks the variable as used.
    static const bool trusted = [] {
        trustInQtDefaults(LoopbackImageServer::authority().certificatePem());
        return true;
    }();
    (void)trusted;
}

}  // namespace

class ChatsControllerPreviewsTest : public ChatsControllerFixture
{
protected:
    ChatsControllerPreviewsTest()
    {
        previewsTrustImageServer();
        chats_->add(kPreviewsChat, GroupChat, 4200);
        chats_->add(kPreviewsCommentsChat, GroupChat, 4300);
        controller_ = makeController();
        // Timers now come from clock_, so a test passes a ten-second limit without waiting for it
        // and can count the timers made.
        controller_->setTimerFactory(clock_.factory());
        controller_->initialize();
    }

    // Stores the preview and also the successful look-up that goes with it, which the requests
    // starting from a message's preview depend on.
    void setPreview(qint64 messageId, const QString& url)
    {
        MessagePreviewInfo preview;
        preview.url = url;
        preview.normalizedUrl = url;
        messages_->previews[messageId] = preview;
        messages_->lookUpResults[messageId] = UserMessagesModelInterface::Success;
    }

    // A message whose preview has an image address but no full image yet.
    void setImageAddress(qint64 messageId, const QString& address)
    {
        // This outcome makes the controller turn to the address. An empty address is answered with
        // PreviewImageNoAddress, and one that is not a web address with
        // PreviewImageDownloadFailed.
        messages_->previewImageResults[messageId] = UserMessagesModelInterface::NoFullImage;
        messages_->previewImageUrls[messageId] = address;
    }

    // The list is captured by reference, so it must outlive any answer still to come. A pending
    // download is answered by deInitialize(), as a test below shows.
    MessagePreviewImageResultDelegate imageDelegate(QList<PreviewsImageAnswer>& answers)
    {
        return MessagePreviewImageResultDelegate::inPlace(&receiver_, [&answers](PreviewImageResult result,
                                                                                 const QByteArray& image) {
            answers.append({int(result), image});
        });
    }

    // The lambda takes the result as auto so that it fits whichever result type the delegate has;
    // stored as int, one answer struct serves the URL, message and comments chat requests.
    template <typename DelegateType>
    DelegateType ivDelegate(QList<PreviewsIVAnswer>& answers)
    {
        return DelegateType::inPlace(&receiver_, [&answers](auto result, const IVUrlInfo& info) {
            answers.append({int(result), info});
        });
    }

    // The join link, parent URL and chat id delegates all report a GetChatResult, so only the
    // delegate type varies. Plain numbers such as 4 in the expected answers are that enum as int.
    template <typename DelegateType>
    DelegateType chatDelegate(QList<PreviewsChatAnswer>& answers)
    {
        return DelegateType::inPlace(
            &receiver_, [&answers](GetChatResult result, qint64 chatId) { answers.append({int(result), chatId}); });
    }

    // Looks at the stored images and also at the recorded calls, so an attempt to store that left
    // no image behind counts too. The call check covers kPreviewsMessage alone.
    bool storedNothing() const
    {
        return messages_->previewFullImages.isEmpty()
               && !messages_->calls.contains(qMakePair(QByteArray("setMessagePreviewFullImage"), kPreviewsMessage));
    }

    // Members are destroyed in reverse order, so controller_ is released first, while the clock
    // behind its timers and the receiver of its delegates still exist.
    ManualTimerClock clock_;
    QObject receiver_;
    std::shared_ptr<ChatsController> controller_;
};

// --- preview images against the image server ----------------------------------------------

class ChatsControllerPreviewsTransportTest : public ChatsControllerPreviewsTest,
                                             public ::testing::WithParamInterface<LoopbackImageServer::Transport>
{
};

// Runs once over HTTP and once over HTTPS. The first request must go to the network and store its
// bytes in the model, and the second must be served from there.
TEST_P(ChatsControllerPreviewsTransportTest, AFetchedImageIsAnsweredStoredAndThenServedWithoutTheNetwork)
{
    LoopbackImageServer server(GetParam());
    ASSERT_TRUE(server.start());
    setImageAddress(kPreviewsMessage, server.url("/image.png"));
    messages_->operationResult = UserMessagesModelInterface::Success;
    QList<PreviewsImageAnswer> answers;

    controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));

    // qWaitFor runs the event loop, without which neither the server nor the download could make
    // progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, kPreviewsWaitMs));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, PreviewImageOk);
    EXPECT_EQ(answers[0].image, LoopbackImageServer::pngImage());
    EXPECT_EQ(messages_->previewFullImages.value(kPreviewsMessage), LoopbackImageServer::pngImage());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/image.png");

    // Held now: answered at once, and the server hears nothing more.
    controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));
    // Checked without waiting, so the second answer must have come inside the call.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].result, PreviewImageOk);
    EXPECT_EQ(answers[1].image, LoopbackImageServer::pngImage());
    // Gives a stray second request time to reach the server before the count is taken.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 1);
    // The download's timer must not stay active after a success, or it could still fire for a
    // request already answered.
    EXPECT_EQ(clock_.activeTimers(), 0);
}

// The HTTPS case relies on the server's authority having joined Qt's defaults in the fixture's
// constructor.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, ChatsControllerPreviewsTransportTest,
                         ::testing::Values(LoopbackImageServer::Transport::Http,
                                           LoopbackImageServer::Transport::Https));

TEST_F(ChatsControllerPreviewsTest, WhatTheMessagesModelHoldsIsAnsweredAtOnce)
{
    messages_->previewImageResults[kPreviewsMessage] = UserMessagesModelInterface::Success;
    messages_->previewFullImages[kPreviewsMessage] = "held image";
    // A message of the wrong kind gets the same answer as a message that is not held.
    messages_->previewImageResults[kPreviewsOtherMessage] = UserMessagesModelInterface::WrongKind;
    setImageAddress(kPreviewsNoAddressMessage, QString());
    QList<PreviewsImageAnswer> answers;

    controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));
    controller_->requestMessagePreviewImage(kPreviewsOtherMessage, imageDelegate(answers));
    controller_->requestMessagePreviewImage(kPreviewsUnknownMessage, imageDelegate(answers));
    controller_->requestMessagePreviewImage(kPreviewsNoAddressMessage, imageDelegate(answers));

    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0].result, PreviewImageOk);
    EXPECT_EQ(answers[0].image, "held image");
    // No link preview, or no message: 1; a preview without an image address: 2.
    EXPECT_EQ(answers[1].result, PreviewImageNoPreview);
    EXPECT_EQ(answers[2].result, PreviewImageNoPreview);
    EXPECT_EQ(answers[3].result, PreviewImageNoAddress);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(answers[i].image.isEmpty());
    // A download makes a timer, so zero timers show that none of the four requests started one.
    EXPECT_EQ(clock_.timersMade(), 0);
}

TEST_F(ChatsControllerPreviewsTest, AStalledDownloadIsAbortedAndAnsweredOnceWhenItsTimerRunsOut)
{
    LoopbackImageServer server(LoopbackImageServer::Transport::Http);
    ASSERT_TRUE(server.start());
    setImageAddress(kPreviewsMessage, server.url("/stall.png"));
    messages_->operationResult = UserMessagesModelInterface::Success;
    QList<PreviewsImageAnswer> answers;

    controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));
    // Waits until the request has reached the server, so that the time limit strikes a download
    // that is really under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kPreviewsWaitMs));
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 10000);
    // One millisecond short of the 10000 limit nothing may be answered. The next advance(1)
    // reaches it, and the answer must come within that call.
    clock_.advance(9999);
    EXPECT_TRUE(answers.isEmpty());

    clock_.advance(1);

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, PreviewImageDownloadFailed);
    EXPECT_TRUE(answers[0].image.isEmpty());
    // The reply was aborted: the server sees its connection go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.stalledConnectionsClosed() == 1; }, kPreviewsWaitMs));
    // Aborting a network reply also makes it report that it has finished. The pause leaves room
    // for a second answer, which must not come.
    QTest::qWait(50);
    EXPECT_EQ(answers.size(), 1);
    EXPECT_TRUE(storedNothing());
}

TEST_F(ChatsControllerPreviewsTest, ADownloadCutShortByDeinitialisationIsAnsweredAsFailedOnce)
{
    LoopbackImageServer server(LoopbackImageServer::Transport::Http);
    ASSERT_TRUE(server.start());
    setImageAddress(kPreviewsMessage, server.url("/stall.png"));
    QList<PreviewsImageAnswer> answers;
    controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, kPreviewsWaitMs));

    // Does not wait for the network: the pending request is answered as failed before this
    // returns, so its delegate is not left unanswered.
    controller_->deInitialize();

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, PreviewImageDownloadFailed);
    // Passes the whole time limit after the fact, to show that the download's timer does not
    // answer a second time.
    clock_.advance(10000);
    QTest::qWait(20);
    EXPECT_EQ(answers.size(), 1);
    EXPECT_TRUE(storedNothing());
}

TEST_F(ChatsControllerPreviewsTest, AnythingButAnImageWithStatus200IsAFailureAndStoresNothing)
{
    LoopbackImageServer server(LoopbackImageServer::Transport::Http);
    ASSERT_TRUE(server.start());
    messages_->operationResult = UserMessagesModelInterface::Success;
    const struct
    {
        // Each path makes the server misbehave in one way; the text beside it goes into the trace,
        // so a failure names its case.
        QByteArray path;
        const char* what;
    } cases[] = {
        {"/missing.png", "404"},
        {"/redirect.png", "302, not followed"},
        {"/page.png", "a body that is no image"},
        {"/oversized.png", "a body above 10 MiB without a declared length"},
        {"/declared.png", "a declared length above 10 MiB"},
        {"/close.png", "a connection closed without an answer"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The server is shared by all cases, so its requests are compared with the count before
        // this one.
        const int requestsBefore = server.requests().size();
        setImageAddress(kPreviewsMessage, server.url(testCase.path));
        QList<PreviewsImageAnswer> answers;

        controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));

        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, kPreviewsWaitMs));
        // Leaves time for a late second answer before the size is checked.
        QTest::qWait(20);
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].result, PreviewImageDownloadFailed);
        EXPECT_TRUE(answers[0].image.isEmpty());
        EXPECT_TRUE(storedNothing());
        // Qt may send a GET again whose connection closed unanswered.
        EXPECT_GT(server.requests().size(), requestsBefore);
        EXPECT_EQ(server.requests().last().path, testCase.path);
    }
    // The redirect was never followed.
    for (const LoopbackImageServer::Request& request : server.requests())
        EXPECT_NE(request.path, "/image.png");
    // Every failure in the table must have stopped its timer as well.
    EXPECT_EQ(clock_.activeTimers(), 0);
}

TEST_F(ChatsControllerPreviewsTest, OnlyWebAddressesAreFetched)
{
    // Each address must be refused inside the call. The answer is checked without running the
    // event loop, and no timer is made, so no download was started.
    const QString addresses[] = {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/a.png"),
                                 QStringLiteral("data:image/png;base64,iVBORw0KGgo="), QStringLiteral("not a url")};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        setImageAddress(kPreviewsMessage, address);
        QList<PreviewsImageAnswer> answers;

        controller_->requestMessagePreviewImage(kPreviewsMessage, imageDelegate(answers));

        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].result, PreviewImageDownloadFailed);
        EXPECT_TRUE(storedNothing());
    }
    EXPECT_EQ(clock_.timersMade(), 0);
}

// The check needs only the bytes, so this test does without the fixture and its controller.
TEST(PreviewImageDownloadTest, TheImageFormatsAreKnownByTheirFirstBytes)
{
    // Being a RIFF container is not enough: bytes 8 to 11 must read WEBP, so the WAVE data is
    // refused. A signature cut short is refused too, such as the first six of PNG's eight bytes,
    // and so is empty input.
    const struct
    {
        // Entries with zero bytes need the explicit length. Taken as a plain C string, the WEBP
        // entry would end after "RIFF" and one more byte, 5 bytes instead of 16.
        QByteArray bytes;
        bool image;
    } cases[] = {
        {LoopbackImageServer::pngImage(), true},
        {QByteArray("\xff\xd8\xff\xe0", 4), true},
        {"GIF87a....", true},
        {"GIF89a....", true},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), false},
        {"RIFF", false},
        {QByteArray("\x89PNG\r\n", 6), false},
        {"<html>", false},
        {QByteArray(), false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PreviewImageDownload::looksLikeImage(testCase.bytes), testCase.image) << testCase.bytes.toHex().data();
}

// --- instant views ---------------------------------------------------------------------

TEST_F(ChatsControllerPreviewsTest, OverlappingInstantViewsAreAnsweredByTheirOwnRequestIds)
{
    QList<PreviewsIVAnswer> first;
    QList<PreviewsIVAnswer> second;
    // The model numbers its requests from here: the first gets 40 and the second 41.
    messages_->nextIVRequestId = 40;
    controller_->requestIVForUrl(QStringLiteral("https://a.example/"), ivDelegate<IVForUrlResultDelegate>(first));
    controller_->requestIVForUrl(QStringLiteral("https://b.example/"), ivDelegate<IVForUrlResultDelegate>(second));

    // The second request is answered first, so matching by order instead of id would give the
    // answer to the wrong delegate.
    emit messages_->callbackIVResult(41, 0, IVUrlInfo{QStringLiteral("b"), QStringLiteral("https://iv/b"), 0});
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(first.isEmpty());
    emit messages_->callbackIVResult(40, 2, IVUrlInfo{QStringLiteral("a"), QStringLiteral("https://iv/a"), 1});
    // Answers of no request, or of one answered already, reach nobody.
    emit messages_->callbackIVResult(40, 0, IVUrlInfo());
    emit messages_->callbackIVResult(77, 0, IVUrlInfo());

    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].result, IVForUrlOk);
    // The caller gets back the address it asked for, not the "b" the model sent; the view's
    // address and type pass through unchanged.
    EXPECT_EQ(second[0].info, (IVUrlInfo{QStringLiteral("https://b.example/"), QStringLiteral("https://iv/b"), 0}));
    EXPECT_EQ(first[0].result, IVForUrlFailed);
    EXPECT_EQ(first[0].info, (IVUrlInfo{QStringLiteral("https://a.example/"), QStringLiteral("https://iv/a"), 1}));
}

TEST_F(ChatsControllerPreviewsTest, AMessageInstantViewNeedsALinkPreview)
{
    QList<PreviewsIVAnswer> answers;
    controller_->requestIVForMessage(kPreviewsUnknownMessage, ivDelegate<IVForMessageResultDelegate>(answers));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, IVForMessageNoPreview);
    EXPECT_EQ(answers[0].info, IVUrlInfo());
    // Without a link preview the request is refused before the model is asked.
    EXPECT_FALSE(messages_->calls.contains(qMakePair(QByteArray("requestIVForMessage"), kPreviewsUnknownMessage)));

    setPreview(kPreviewsMessage, QStringLiteral("https://page.example/post"));
    messages_->nextIVRequestId = 5;
    controller_->requestIVForMessage(kPreviewsMessage, ivDelegate<IVForMessageResultDelegate>(answers));
    EXPECT_TRUE(messages_->calls.contains(qMakePair(QByteArray("requestIVForMessage"), kPreviewsMessage)));
    // The model leaves the page address empty here; the controller fills in the one from the
    // message's preview. A failed answer still carries its info.
    emit messages_->callbackIVResult(5, IVForMessageFailed, IVUrlInfo{QString(), QStringLiteral("https://iv/"), 2});

    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].result, IVForMessageFailed);
    EXPECT_EQ(answers[1].info,
              (IVUrlInfo{QStringLiteral("https://page.example/post"), QStringLiteral("https://iv/"), 2}));
}

TEST_F(ChatsControllerPreviewsTest, ProcessingAMessageUrlGivesALinkKindOnlyForAnInternalAnswer)
{
    // Built with appUrlScheme(), because a link counts as internal only with the application's own
    // scheme.
    const QString chatLink = appUrlScheme() + QStringLiteral("://opench?chid=5&key=9");
    const QString messageLink = appUrlScheme() + QStringLiteral("://message?chid=5&msgid=7");
    const struct
    {
        // The model's result, address and type go in; the result and link kind are what the caller
        // should see. The kind is 1 for an opench link and 2 for a message link, but only with
        // type 2; otherwise it is 0. The last row shows that a failed result keeps its kind.
        int modelResult;
        QString ivUrl;
        int type;
        int result;
        int linkKind;
    } cases[] = {
        {0, chatLink, 2, ProcessUrlForMessageOk, 1},
        {0, messageLink, 2, ProcessUrlForMessageOk, 2},
        {0, QStringLiteral("https://iv.example/x"), 2, ProcessUrlForMessageOk, 0},
        {0, chatLink, 1, ProcessUrlForMessageOk, 0},
        {0, chatLink, 0, ProcessUrlForMessageOk, 0},
        {2, chatLink, 2, ProcessUrlForMessageFailed, 1},
    };
    setPreview(kPreviewsMessage, QStringLiteral("https://page.example/a"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.ivUrl.toStdString() + " type " + std::to_string(testCase.type));
        QList<PreviewsProcessAnswer> answers;
        // Cleared so that the comparison below sees exactly the calls of this round.
        messages_->calls.clear();
        // Read before the request, which takes this id, so that the answer emitted below can name
        // it.
        const qint64 id = messages_->nextIVRequestId;

        controller_->requestProcessUrlForMessage(
            kPreviewsMessage, ProcessUrlForMessageResultDelegate::inPlace(
                                  &receiver_, [&](ProcessUrlForMessageResult result, const ProcessUrlInfo& info) {
                                      answers.append({int(result), info});
                                  }));
        // The preview's page is asked for as a URL.
        EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"requestIVForUrl", 0}}));
        emit messages_->callbackIVResult(id, testCase.modelResult,
                                         IVUrlInfo{QStringLiteral("ignored"), testCase.ivUrl, testCase.type});

        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].result, testCase.result);
        // The "ignored" address from the model is replaced by the page of the preview.
        EXPECT_EQ(answers[0].info, (ProcessUrlInfo{QStringLiteral("https://page.example/a"), testCase.ivUrl,
                                                   testCase.type, testCase.linkKind}));
    }

    QList<PreviewsProcessAnswer> unknown;
    controller_->requestProcessUrlForMessage(
        kPreviewsUnknownMessage,
        ProcessUrlForMessageResultDelegate::inPlace(&receiver_, [&](ProcessUrlForMessageResult result,
                                                                    const ProcessUrlInfo& info) {
            unknown.append({int(result), info});
        }));
    // No signal was emitted for this one: a message without a preview is refused inside the call.
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown[0].result, ProcessUrlForMessageNoPreview);
}

TEST_F(ChatsControllerPreviewsTest, ProcessingAUrlAnswersItUnchanged)
{
    // The empty address is accepted as well. Both come back as the page and the view address, with
    // type 0 and link kind 0, and the model is not asked.
    for (const QString& url : {QStringLiteral("https://x"), QString()}) {
        QList<PreviewsProcessAnswer> answers;
        controller_->requestProcessUrl(url, ProcessUrlResultDelegate::inPlace(
                                                &receiver_, [&](ProcessUrlResult result, const ProcessUrlInfo& info) {
                                                    answers.append({int(result), info});
                                                }));
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].result, ProcessUrlOk);
        EXPECT_EQ(answers[0].info, (ProcessUrlInfo{url, url, 0, 0}));
    }
    EXPECT_TRUE(messages_->calls.isEmpty());
}

TEST_F(ChatsControllerPreviewsTest, ACommentsChatInstantViewIsAskedForThePageItsMessageLinkNames)
{
    MessagePreviewInfo page;
    // Contains a non-ASCII letter and differs from the normalized address, so the last check shows
    // which of the two comes back and that it survives being written into a link.
    page.url = QString::fromUtf8("https://news.example/\xc3\xbc");
    page.normalizedUrl = QStringLiteral("news.example/u");
    chats_->referrerUrls[kPreviewsCommentsChat] = MessageLink::write(4200, 77, &page);
    // A referrer that is a valid application link, but one that names a chat and not a message.
    chats_->referrerUrls[kPreviewsChat] = appUrlScheme() + QStringLiteral("://opench?chid=4200&key=1");
    QList<PreviewsIVAnswer> answers;

    // A chat reached through a chat link, and an unknown chat.
    controller_->requestIVForCommentsChat(kPreviewsChat, ivDelegate<IVForCommentsChatResultDelegate>(answers));
    controller_->requestIVForCommentsChat(kPreviewsUnknownChat, ivDelegate<IVForCommentsChatResultDelegate>(answers));
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].result, IVForCommentsChatInvalidReferrer);
    EXPECT_EQ(answers[1].result, IVForCommentsChatInvalidId);
    EXPECT_TRUE(messages_->calls.isEmpty());

    // A message link without the page addresses.
    chats_->referrerUrls[kPreviewsChat] = MessageLink::write(4200, 78, nullptr);
    controller_->requestIVForCommentsChat(kPreviewsChat, ivDelegate<IVForCommentsChatResultDelegate>(answers));
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[2].result, IVForCommentsChatInvalidReferrer);

    const qint64 id = messages_->nextIVRequestId;
    controller_->requestIVForCommentsChat(kPreviewsCommentsChat, ivDelegate<IVForCommentsChatResultDelegate>(answers));
    EXPECT_EQ(messages_->calls, (QList<QPair<QByteArray, qint64>>{{"requestIVForCommentsChat", 0}}));
    emit messages_->callbackIVResult(id, 2, IVUrlInfo{QString(), QStringLiteral("https://iv/n"), 0});

    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[3].result, IVForCommentsChatNetworkError);
    // The address comes out of the message link, since the model's answer has none, and it is
    // page.url and not the normalized form.
    EXPECT_EQ(answers[3].info, (IVUrlInfo{page.url, QStringLiteral("https://iv/n"), 0}));
}

// --- chats reached through links ----------------------------------------------------------

TEST_F(ChatsControllerPreviewsTest, AJoinLinkWithoutANumericChatAndKeyIsNotUsable)
{
    const QString scheme = appUrlScheme();
    // One defect each: no key, no chat id, a chat id that is not a number, a message link in place
    // of a chat link, and a web scheme in place of the application's.
    const QString links[] = {scheme + QStringLiteral("://opench?chid=5"), scheme + QStringLiteral("://opench?key=5"),
                             scheme + QStringLiteral("://opench?chid=x5&key=1"),
                             scheme + QStringLiteral("://message?chid=5&key=1"),
                             QStringLiteral("https://opench?chid=5&key=1")};
    // Online, so a bad link cannot be mistaken for one that merely waits for the connection.
    dispatcher_->setOnlineState(true);
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        QList<PreviewsChatAnswer> answers;
        controller_->requestGetChatByJoinUrl(link, QString(), true, chatDelegate<GetChatByJoinUrlResultDelegate>(answers));
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0], PreviewsChatAnswer(1, 0));
    }
    EXPECT_TRUE(chats_->joinRequests.isEmpty());
    EXPECT_EQ(clock_.timersMade(), 0);
}

TEST_F(ChatsControllerPreviewsTest, AJoinLinkWhileOnlineAsksTheChatsModelAtOnce)
{
    dispatcher_->setOnlineState(true);
    // With this set, the chats model answers the join itself, so no signal has to be emitted here.
    chats_->joinAnswer = QPair<qint64, GetChatResult>(kPreviewsChat, GetChatOk);
    QList<PreviewsChatAnswer> answers;

    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=4200&key=-17"),
                                         QStringLiteral("https://ref"), false,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(answers));

    // The recorded text is chat id, key, referrer and the flag, which reaches the model negated:
    // false was passed, so it ends in 1. A negative key is accepted.
    EXPECT_EQ(chats_->joinRequests, QStringList{"4200 -17 https://ref 1"});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], PreviewsChatAnswer(GetChatOk, kPreviewsChat));
    // The wait timer belongs to joins made offline; an online join needs none.
    EXPECT_EQ(clock_.timersMade(), 0);
}

TEST_F(ChatsControllerPreviewsTest, AJoinLinkOfflineIsAnswered4WhenItsTimerRunsOut)
{
    QList<PreviewsChatAnswer> answers;
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=5&key=6"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(answers));
    // The core is not online here, so the join is held back and a timer bounds the wait.
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 10000);
    clock_.advance(9999);
    EXPECT_TRUE(answers.isEmpty());

    clock_.advance(1);

    ASSERT_EQ(answers.size(), 1);
    // 4 is the answer for a join that found no connection in time; it names no chat, hence the 0.
    EXPECT_EQ(answers[0], PreviewsChatAnswer(4, 0));
    EXPECT_TRUE(chats_->joinRequests.isEmpty());
    // The join that timed out never runs, not even once the core is online.
    dispatcher_->setOnlineState(true);
    // Runs the event loop, so that a join still queued for the online state would get its chance
    // to show up.
    QTest::qWait(20);
    EXPECT_TRUE(chats_->joinRequests.isEmpty());
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatsControllerPreviewsTest, AJoinLinkRunsWhenTheCoreComesOnlineWithinTheWait)
{
    chats_->joinAnswer = QPair<qint64, GetChatResult>(kPreviewsChat, GetChatAlreadyJoined);
    QList<PreviewsChatAnswer> answers;
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=5&key=6"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(answers));
    // Half of the wait has passed, so the join is still pending when the core comes online.
    clock_.advance(5000);

    dispatcher_->setOnlineState(true);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !chats_->joinRequests.isEmpty(); }, kPreviewsWaitMs));
    // The two spaces enclose the empty referrer. The flag was true and is negated to 0.
    EXPECT_EQ(chats_->joinRequests, QStringList{"5 6  0"});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0], PreviewsChatAnswer(GetChatAlreadyJoined, kPreviewsChat));
    // Goes past the original limit: the timer must not add a timeout to a join that has already
    // run.
    clock_.advance(10000);
    // Going offline and online again runs nothing a second time.
    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    QTest::qWait(20);
    EXPECT_EQ(chats_->joinRequests.size(), 1);
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatsControllerPreviewsTest, ASecondJoinLinkWhileOneWaitsAnswersTheFirstAtOnce)
{
    QList<PreviewsChatAnswer> first;
    QList<PreviewsChatAnswer> second;
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=5&key=6"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(first));
    clock_.advance(4000);

    // Only one join waits at a time. A new one takes its place, and the displaced one is answered
    // with 4 at once, so its delegate is not forgotten.
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=7&key=8"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(second));

    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], PreviewsChatAnswer(4, 0));
    EXPECT_TRUE(second.isEmpty());
    // The second waits its own full time.
    clock_.advance(9999);
    EXPECT_TRUE(second.isEmpty());
    // The clock now stands at 4000 + 9999 + 1 = 14000, which is 10000 after the second call. A
    // timer carried over from the first join would have fired at 10000.
    clock_.advance(1);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0], PreviewsChatAnswer(4, 0));
    EXPECT_EQ(first.size(), 1);
    EXPECT_TRUE(chats_->joinRequests.isEmpty());
}

TEST_F(ChatsControllerPreviewsTest, JoinAnswersGoToTheJoinsInTheirOrderOneEach)
{
    dispatcher_->setOnlineState(true);
    QList<PreviewsChatAnswer> first;
    QList<PreviewsChatAnswer> second;
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=5&key=6"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(first));
    controller_->requestGetChatByJoinUrl(appUrlScheme() + QStringLiteral("://opench?chid=7&key=8"), QString(), true,
                                         chatDelegate<GetChatByJoinUrlResultDelegate>(second));
    EXPECT_EQ(chats_->joinRequests.size(), 2);

    // The model's join signal carries no request id, so answers are handed out in the order of the
    // requests. A failure takes its turn like a success: the second join gets the network error,
    // and the third signal finds nobody waiting.
    emit chats_->callbackJoinToChatResult(kPreviewsChat, GetChatOk);
    emit chats_->callbackJoinToChatResult(0, GetChatNetworkError);
    emit chats_->callbackJoinToChatResult(kPreviewsCommentsChat, GetChatOk);

    EXPECT_EQ(first, (QList<PreviewsChatAnswer>{{GetChatOk, kPreviewsChat}}));
    EXPECT_EQ(second, (QList<PreviewsChatAnswer>{{GetChatNetworkError, 0}}));
}

TEST_F(ChatsControllerPreviewsTest, AParentUrlReachesTheModelWithHttpsAsHttpAndIsAnsweredInOrder)
{
    QList<PreviewsChatAnswer> first;
    QList<PreviewsChatAnswer> second;
    controller_->requestGetChatByParentUrl(QStringLiteral("https://x"), QStringLiteral("r1"), true,
                                           chatDelegate<GetChatByParentUrlResultDelegate>(first));
    controller_->requestGetChatByParentUrl(QStringLiteral("HTTPS://x"), QStringLiteral("r2"), false,
                                           chatDelegate<GetChatByParentUrlResultDelegate>(second));

    // The join flag goes to the model negated; no state is looked at.
    EXPECT_EQ(chats_->parentUrlRequests, (QStringList{"http://x r1 0", "HTTPS://x r2 1"}));
    // Matched by order, as for join links; the third signal again has no request left to answer.
    emit chats_->callbackCreateOrJoinNewGroupChatResult(kPreviewsChat, GetChatOk);
    emit chats_->callbackCreateOrJoinNewGroupChatResult(0, GetChatServerRefused);
    emit chats_->callbackCreateOrJoinNewGroupChatResult(kPreviewsCommentsChat, GetChatOk);

    EXPECT_EQ(first, (QList<PreviewsChatAnswer>{{GetChatOk, kPreviewsChat}}));
    EXPECT_EQ(second, (QList<PreviewsChatAnswer>{{GetChatServerRefused, 0}}));
}

TEST_F(ChatsControllerPreviewsTest, AJoinByChatIdPassesTheModelsAnswerOn)
{
    QList<PreviewsChatAnswer> answers;
    controller_->requestJoinChatByChatId(kPreviewsChat, chatDelegate<JoinChatByChatIdResultDelegate>(answers));
    EXPECT_EQ(chats_->joinByChatIdRequests, QList<qint64>{kPreviewsChat});

    emit chats_->callbackJoinTemporaryChatResult(kPreviewsChat, GetChatAlreadyJoined);
    // The first signal has used up the delegate, so a second one for the same chat must not add an
    // answer.
    emit chats_->callbackJoinTemporaryChatResult(kPreviewsChat, GetChatOk);

    EXPECT_EQ(answers, (QList<PreviewsChatAnswer>{{GetChatAlreadyJoined, kPreviewsChat}}));
}
