// The chat service's message operations over the fake core: trimming before
// sending, the routes to the chats manager, the transfer guards, the limits,
// voice file tags, link resolution and the records that cross the interface.

#include "services/chatservice.h"

#include "entries/voicemessageentry.h"
#include "models/messageentrytypes.h"
#include "repositories/iaudiodevicerepository.h"
#include "support/desktop/fakeaudiodevicerepository.h"
#include "serviceregistry.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include "core/cryptocontainer/containerfile.h"
#include "messenger/text/textentity.h"
#include "messenger/text/voicemessagetags.h"

#include <QPair>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

using CoreApi::TextEntity;

namespace {

using Spans = QList<QPair<int, int>>;

// Runs a ChatService against a fake core and checks which calls reach the chats manager, with
// which arguments, and what comes back through the delegates. A test scripts hooks on the fake
// manager, calls the service, and lets lastCall drain the queue before it looks at the recorded
// call. The derived fixture adds a fake message repository, so that entries placed in its cache
// can be watched while file, player and repository signals arrive. Fakes are registered in the
// shared ServiceRegistry, so whatever a test or fixture adds there has to be removed again before
// the next test.
QByteArray chatServiceEntities(const Spans& spans)
{
    // One span {0, 4} gives {"version":1,"entities":[{"type":"bold","begin":0,"end":4}]}. The type
    // is the same for each span, because the tests compare positions only.
    QByteArray json = R"({"version":1,"entities":[)";
    for (int i = 0; i < spans.size(); ++i) {
        // The comma goes before each element but the first, so an empty list still closes as valid
        // JSON with an empty array.
        if (i)
            json += ',';
        json += QStringLiteral(R"({"type":"bold","begin":%1,"end":%2})").arg(spans[i].first).arg(spans[i].second).toUtf8();
    }
    return json + "]}";
}

// The way back from chatServiceEntities: it keeps begin and end and drops the type.
Spans chatServiceSpans(const QByteArray& json)
{
    Spans spans;
    for (const TextEntity& entity : TextEntity::listFromJson(json))
        spans.append({entity.begin(), entity.end()});
    // Pairs sort by begin, then by end, so a comparison does not depend on the order in which the
    // service wrote the entities. Expected lists must be written in that order, as in {0, 2}, {0,
    // 4}, {3, 4}.
    std::sort(spans.begin(), spans.end());
    return spans;
}

// Holds a service built on a started core but not itself started. That is enough for direct calls;
// tests that depend on signals from other services build a new one and call start() on it.
class ChatServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed start leaves SetUp here with service_ still null, and GoogleTest then skips the
        // test body.
        ASSERT_TRUE(test_.start());
        service_ = std::make_unique<ChatService>(test_.service);
    }

    FakeChatsManager& chats() { return *test_.core->chats(); }
    // The call the core received last under that name, once the queue ran.
    std::optional<FakeCallLog::Call> lastCall(const char* name)
    {
        // The service's calls run on the core's thread, so the queue has to be emptied first.
        // Without this, a test expecting no call could pass merely because the call had not run
        // yet.
        test_.drain();
        const QList<FakeCallLog::Call> calls = chats().calls(QString::fromLatin1(name));
        if (calls.isEmpty())
            return std::nullopt;
        // Earlier calls under the same name stay hidden behind the last one, which is why the
        // loops below clear the record before each case.
        return calls.last();
    }

    // Declared before service_, since members are destroyed in reverse order: the service goes
    // first and the core it was built on afterwards.
    RepositoryTestCore test_;
    std::unique_ptr<ChatService> service_;
    QObject receiver_;
};

TEST_F(ChatServiceTest, TextIsTrimmedAndItsEntitiesFollowBeforeTheCoreFindsMore)
{
    // Handing the entities back as received means that any difference in the sent call comes from
    // the service's own trimming.
    chats().onFindTextEntitiesV2 = [](QString, QByteArray entities) { return entities; };
    struct Case
    {
        const char* what;
        QString text;
        Spans entities;
        QString sent;
        Spans sentEntities;
    };
    // Four UTF-8 bytes that become a surrogate pair in a QString, so the emoji takes two positions
    // in the entity offsets.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // In "  word  " two units go from the front and four remain. {2, 6} becomes {0, 4}; {1, 4}
    // would be {-1, 2} and is cut to {0, 2}; {5, 8} would be {3, 6} and is cut to {3, 4}. {0, 2}
    // and {6, 8} cover white space only and disappear. With the emoji, one leading space goes, so
    // {1, 3} and {3, 5} become {0, 2} and {2, 4}.
    const QList<Case> cases{
        {"only white space", QStringLiteral(" \t\n\r "), {{0, 2}}, {}, {}},
        {"empty", QString(), {}, {}, {}},
        {"two spaces each side", QStringLiteral("  word  "), {{0, 2}, {2, 6}, {1, 4}, {5, 8}, {6, 8}},
         QStringLiteral("word"), {{0, 2}, {0, 4}, {3, 4}}},
        {"Unicode spaces", QStringLiteral("\u00A0word\u2003"), {{1, 5}}, QStringLiteral("word"), {{0, 4}}},
        {"an emoji is two units", QStringLiteral(" ") + emoji + QStringLiteral("hi"), {{1, 3}, {3, 5}},
         emoji + QStringLiteral("hi"), {{0, 2}, {2, 4}}},
        {"nothing to trim", QStringLiteral("a b"), {{0, 3}}, QStringLiteral("a b"), {{0, 3}}},
    };
    for (const Case& c : cases) {
        chats().clearCalls();
        service_->sendTextMessage(7, c.text, chatServiceEntities(c.entities), 3);
        const auto sent = lastCall("sendChatMessageV2");
        // An empty expected text means the message is dropped, and early enough that the core is
        // not even asked for entities. The count can be read directly because lastCall has already
        // drained the queue.
        if (c.sent.isEmpty()) {
            EXPECT_FALSE(sent) << c.what;
            EXPECT_EQ(chats().callCount(QStringLiteral("findTextEntitiesV2")), 0) << c.what;
            continue;
        }
        ASSERT_TRUE(sent) << c.what;
        // The manager must be called on the core's own thread, not on the thread that called the
        // service.
        EXPECT_EQ(sent->thread, test_.core->coreThread());
        EXPECT_EQ(sent->arguments.at(0).toLongLong(), 7);
        EXPECT_EQ(sent->arguments.at(1).toString(), c.sent) << c.what;
        EXPECT_EQ(chatServiceSpans(sent->arguments.at(2).toByteArray()), c.sentEntities) << c.what;
        EXPECT_EQ(sent->arguments.at(3).toLongLong(), 3);
    }
}

TEST_F(ChatServiceTest, TheEntitiesTheCoreFindsAreTheOnesSent)
{
    // The span {5, 9} is not in what the service passes in, so finding it in the sent call shows
    // that the core's list replaces the service's.
    const QByteArray found = chatServiceEntities({{0, 4}, {5, 9}});
    chats().onFindTextEntitiesV2 = [found](QString, QByteArray) { return found; };
    service_->sendTextMessage(7, QStringLiteral(" word test "), chatServiceEntities({{1, 5}}), 0);
    // The search gets text that is already trimmed: one leading space is gone, so {1, 5} arrives
    // as {0, 4}. Searching before trimming would give offsets that do not fit the text sent.
    const auto asked = lastCall("findTextEntitiesV2");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->arguments.at(0).toString(), QStringLiteral("word test"));
    EXPECT_EQ(chatServiceSpans(asked->arguments.at(1).toByteArray()), (Spans{{0, 4}}));
    const auto sent = lastCall("sendChatMessageV2");
    ASSERT_TRUE(sent);
    // Compared byte for byte, since the core's answer is passed on without being written anew.
    EXPECT_EQ(sent->arguments.at(2).toByteArray(), found);
}

TEST_F(ChatServiceTest, EditingNeedsAMessageAndSomeText)
{
    // The first call has text but message 0, the second has message 9 but only white space. Each
    // lacks one of the two conditions, so neither may reach the core.
    service_->editTextMessage(QStringLiteral("text"), {}, 0);
    service_->editTextMessage(QStringLiteral("  \n "), {}, 9);
    EXPECT_FALSE(lastCall("editMessageV2"));
    service_->editTextMessage(QStringLiteral("  new  "), chatServiceEntities({{2, 5}}), 9);
    const auto edit = lastCall("editMessageV2");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->arguments.at(0).toLongLong(), 9);
    EXPECT_EQ(edit->arguments.at(1).toString(), QStringLiteral("new"));
    // Two leading spaces are removed, so {2, 5} moves to {0, 3}, just as when sending.
    EXPECT_EQ(chatServiceSpans(edit->arguments.at(2).toByteArray()), (Spans{{0, 3}}));
}

TEST_F(ChatServiceTest, MessagesTakeTheirRoutes)
{
    // A last argument other than zero selects the reply route. There 11 takes the first place
    // among the arguments and chat 7 is not passed at all; with 0 the plain route gets the chat
    // instead.
    service_->sendMessageWithFile(7, QStringLiteral("/files/a.pdf"), QStringLiteral("see"), 11);
    const auto reply = lastCall("replyWithChatMessageWithFile");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->arguments, (QVariantList{qlonglong(11), QStringLiteral("/files/a.pdf"), QStringLiteral("see")}));
    // Has to stand before the second send, which does make this call. It shows that a reply is not
    // also sent as a plain message.
    EXPECT_FALSE(lastCall("sendChatMessageWithFile"));

    service_->sendMessageWithFile(7, QStringLiteral("/files/a.pdf"), QStringLiteral("see"), 0);
    const auto file = lastCall("sendChatMessageWithFile");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->arguments, (QVariantList{qlonglong(7), QStringLiteral("/files/a.pdf"), QStringLiteral("see")}));

    // The caption is trimmed like a text message, while the path goes through unchanged.
    service_->sendVoiceMessage(7, QStringLiteral("/voice/1.ogg"), QStringLiteral("  hi \n"));
    const auto voice = lastCall("sendChatVoiceMessage");
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->arguments, (QVariantList{qlonglong(7), QStringLiteral("/voice/1.ogg"), QStringLiteral("hi")}));

    service_->markMessageRead(21);
    const auto read = lastCall("setMessageReadStatus");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->arguments, (QVariantList{qlonglong(21), true}));

    std::atomic<int> removed{0};
    chats().onRemoveChatMessages = [&](qlonglong, QList<qint64>, CoreApi::RemoveChatMessagesResultDelegate d) {
        ++removed;
        d(CoreApi::RemoveChatMessagesResult(), {});
    };
    int answers = 0;
    service_->removeChatMessages(
        7, {1, 2},
        CoreApi::RemoveChatMessagesResultDelegate(&receiver_, [&](CoreApi::RemoveChatMessagesResult,
                                                                  const QList<CoreApi::MessageRemoveResultStruct>&) {
            ++answers;
        }));
    // The answer comes back asynchronously, so the test waits for it rather than reading the
    // counter right after the call.
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    const auto remove = lastCall("removeChatMessages");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->arguments.at(0).toLongLong(), 7);
    EXPECT_EQ(remove->arguments.at(1).value<QList<qint64>>(), (QList<qint64>{1, 2}));
}

TEST_F(ChatServiceTest, SharingAContactNeedsAChatAndAContact)
{
    struct Case
    {
        qint64 chatId;
        qint64 contactId;
        QString critical;
    };
    // Each refused case has exactly one zero, so the log line must name the id that is actually at
    // fault. The last case, with no expected line, is the one that goes through.
    const QList<Case> cases{
        {0, 5, QStringLiteral("ChatService requestShareContact Chat ID is not valid!")},
        {7, 0, QStringLiteral("ChatService requestShareContact Contact ID is not valid!")},
        {7, 5, QString()},
    };
    for (const Case& c : cases) {
        chats().clearCalls();
        // Created anew in each pass, so that lines from the previous case are not counted in this
        // one.
        LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
        service_->requestShareContact(c.chatId, c.contactId);
        const auto shared = lastCall("sendChatContactMessage");
        if (c.critical.isEmpty()) {
            EXPECT_TRUE(critical.lines().isEmpty());
            ASSERT_TRUE(shared);
            EXPECT_EQ(shared->arguments, (QVariantList{qlonglong(7), qlonglong(5)}));
        } else {
            EXPECT_EQ(critical.lines(), QStringList{c.critical});
            EXPECT_FALSE(shared);
        }
    }
}

TEST_F(ChatServiceTest, ForwardingAnswersTheFirstResultOnly)
{
    // Two ids are answered with two results and a single id with an empty list. That covers both a
    // list whose first result must be picked and a list with nothing to pick from.
    chats().onForwardMessages = [](QList<qint64> ids, QList<qint64>) {
        return ids.size() > 1 ? QList<CoreApi::MessageForwardResult>{CoreApi::MessageForwardResult::ChatNotHeld,
                                                                     CoreApi::MessageForwardResult::Forwarded}
                              : QList<CoreApi::MessageForwardResult>{};
    };
    QList<CoreApi::MessageForwardResult> answers;
    const ForwardResultDelegate result(&receiver_,
                                       [&](const CoreApi::MessageForwardResult& r) { answers.append(r); });
    {
        // The scope ends the capture before the valid requests, so only the two refused calls are
        // measured.
        LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
        service_->requestForwardMessages(0, {1, 2}, result);
        service_->requestForwardMessages(7, {}, result);
        EXPECT_EQ(critical.lines(), (QStringList{QStringLiteral("ChatService requestForwardMessages Chat ID is not valid!"),
                                                 QStringLiteral("ChatService requestForwardMessages Message IDs is empty!")}));
    }
    EXPECT_FALSE(lastCall("forwardMessages"));

    service_->requestForwardMessages(7, {1, 2}, result);
    service_->requestForwardMessages(8, {3}, result);
    // The second request gives no answer to wait for, so the test waits for both calls to arrive.
    // The drain afterwards gives an unwanted second answer the chance to show up.
    ASSERT_TRUE(waitUntil([&] { return chats().callCount(QStringLiteral("forwardMessages")) == 2; }));
    test_.drain();
    // All four requests share this delegate. A single entry therefore also proves that the two
    // refused requests and the one with an empty result list stayed silent.
    EXPECT_EQ(answers, QList<CoreApi::MessageForwardResult>{CoreApi::MessageForwardResult::ChatNotHeld});
    const auto first = chats().calls(QStringLiteral("forwardMessages")).first();
    EXPECT_EQ(first.arguments.at(0).value<QList<qint64>>(), (QList<qint64>{1, 2}));
    // The service takes one chat, while the manager takes a list, so 7 arrives as a list of one.
    EXPECT_EQ(first.arguments.at(1).value<QList<qint64>>(), QList<qint64>{7});
}

TEST_F(ChatServiceTest, TransfersStartOrStopOnlyInTheCoreStateTheyNeed)
{
    // Atomic because the test thread sets these values while the hooks read them on the core's
    // thread.
    std::atomic<int> state{0};
    std::atomic<int> code{0};
    chats().onGetMessageContentState = [&](qlonglong) {
        CoreApi::MessageContentStateResult result;
        result.code = CoreApi::APIResult(code.load());
        result.value = state.load();
        return result;
    };
    // A resend reads the delivery status instead: 4 is a post refused for good.
    chats().onGetMessageDeliveryStatus = [&](qlonglong) {
        CoreApi::MessageDeliveryStatusResult result;
        result.code = CoreApi::APIResult(code.load());
        result.value = state.load();
        return result;
    };
    struct Operation
    {
        const char* coreCall;
        int neededState;
        std::function<void(ChatService&)> call;
    };
    // Each operation is paired with the single state that lets it through. Index -1 asks for the
    // attachment itself rather than a resize. startContentUploading is listed twice: an upload
    // starts from content state 7, a resend from delivery status 4.
    const QList<Operation> operations{
        {"startContentDownloading", 1, [](ChatService& s) { s.startContentDownload(4, -1); }},
        {"stopContentDownloading", 2, [](ChatService& s) { s.stopContentDownload(4); }},
        {"startContentUploading", 7, [](ChatService& s) { s.startContentUpload(4); }},
        {"stopContentUploading", 0, [](ChatService& s) { s.stopContentUpload(4); }},
        {"startContentUploading", 4, [](ChatService& s) { s.resendMessage(4); }},
    };
    for (const Operation& operation : operations) {
        // Five operations, eight states and two read codes make 80 runs, of which only five may
        // reach the core.
        for (int coreState = 0; coreState <= 7; ++coreState) {
            for (int readCode : {0, 1}) {
                chats().clearCalls();
                state = coreState;
                code = readCode;
                operation.call(*service_);
                // A failed read blocks the call even if its value happens to fit: a download with
                // state 1 and code 1 must not start.
                const bool expected = coreState == operation.neededState && readCode == 0;
                const auto called = lastCall(operation.coreCall);
                EXPECT_EQ(bool(called), expected) << operation.coreCall << " state " << coreState << " code " << readCode;
                if (called) {
                    EXPECT_EQ(called->arguments.first().toLongLong(), 4);
                }
            }
        }
    }

    // A resize is not the attachment: the core is not asked.
    chats().clearCalls();
    // Index 0 selects a resize. This fixture registers no message repository, so there is no
    // cached image to take it from and no resize download starts either.
    service_->startContentDownload(4, 0);
    test_.drain();
    EXPECT_EQ(chats().callCount(QStringLiteral("getMessageContentState")), 0);
    EXPECT_EQ(chats().callCount(QStringLiteral("startResizeDownloading")), 0);
}

// A Retry reaches the core for an uploadable file (state 7) and for a forward
// left without content (state 4), whose source the core looks for again; it
// answers from the core's content state right after: 4 is nothing to send
// from. Anything else, or a read that failed, is not retried and not answered.
TEST_F(ChatServiceTest, ARetryAsksTheCoreOnlyForWhatItCanSendAgainAndAnswersFromItsStateAfter)
{
    using CoreApi::APIResult;
    // The forwarded flag carries a result code of its own, because reading it can fail apart from
    // the state. The sendable field counts only where retried is true, since the other cases get
    // no answer.
    struct Case
    {
        const char* name;
        int before;
        int readCode;
        CoreApi::BoolResult forwarded;
        int after;
        bool retried;
        bool sendable;
    };
    // In state 4 the forwarded flag decides. Read as true it leads to an upload call; false, or
    // true with a failed read, does not. A state after the call of 4 answers false, while 0
    // answers true.
    const Case cases[] = {
        {"uploadable, uploading", 7, 0, {APIResult::Ok, false}, 0, true, true},
        {"uploadable forward, source gone", 7, 0, {APIResult::Ok, true}, 4, true, false},
        {"forward without content, source found", 4, 0, {APIResult::Ok, true}, 0, true, true},
        {"forward without content, still gone", 4, 0, {APIResult::Ok, true}, 4, true, false},
        {"no content, not a forward", 4, 0, {APIResult::Ok, false}, 4, false, false},
        {"no content, flag unread", 4, 0, {APIResult::InvalidId, true}, 4, false, false},
        {"state unread", 7, 1, {APIResult::Ok, true}, 0, false, false},
        {"uploading", 0, 0, {APIResult::Ok, true}, 0, false, false},
        {"available", 3, 0, {APIResult::Ok, true}, 3, false, false},
    };
    for (const Case& c : cases) {
        chats().clearCalls();
        std::atomic<bool> started{false};
        // The upload call switches the state hook from before to after. In the case that goes from
        // 4 to 0, an answer taken from the first reading would be false, while the expected one is
        // true; the state therefore has to be read again after the call.
        chats().onStartContentUploading = [&](qlonglong) { started = true; };
        chats().onGetMessageContentState = [&](qlonglong) {
            CoreApi::MessageContentStateResult result;
            result.code = APIResult(c.readCode);
            result.value = started ? c.after : c.before;
            return result;
        };
        chats().onGetMessageForwardedFlag = [&](qlonglong) { return c.forwarded; };
        QList<QPair<qint64, bool>> answers;
        // The hooks refer to locals of this pass, so they must be set anew in each pass before the
        // service is called.
        service_->retryContentUpload(
            9, ContentRetryDelegate(&receiver_, [&](qint64 id, bool sendable) { answers.append({id, sendable}); }));
        const auto called = lastCall("startContentUploading");
        EXPECT_EQ(bool(called), c.retried) << c.name;
        if (called) {
            EXPECT_EQ(called->arguments.first().toLongLong(), 9) << c.name;
        }
        // Where no retry is expected there is nothing to wait for. Processing events here lets a
        // wrong answer arrive before the list is checked for being empty.
        QCoreApplication::processEvents();
        if (c.retried) {
            ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); })) << c.name;
            // Comparing the whole list also rules out a second answer.
            EXPECT_EQ(answers, (QList<QPair<qint64, bool>>{{9, c.sendable}})) << c.name;
        } else {
            EXPECT_TRUE(answers.isEmpty()) << c.name;
        }
    }
}

TEST_F(ChatServiceTest, AttachmentLimitsComeFromTheCore)
{
    chats().onGetSendChatAttachSizeMax = [] { return qint64(209715200); };
    chats().onGetSendChatAttachCountMax = [] { return short(50); };
    QList<QPair<qint64, short>> answers;
    // The core gives the two limits through separate calls, but the delegate gets them together in
    // one answer, size first.
    service_->requestAttachmentLimits(
        AttachmentLimitsDelegate(&receiver_, [&](qint64 size, short count) { answers.append({size, count}); }));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.first(), (QPair<qint64, short>{209715200, 50}));
}

// Answers tag reads the same way for whichever file it is made for. The duration is decimal text
// that the service has to turn into a number, the meter is 60 raw bytes, and an unknown tag gives
// an empty array.
class ChatServiceVoiceFile : public CoreApi::OggOpusCommentsInterface
{
public:
    int open(int) override { return 0; }
    QByteArray readComment(const QByteArray& tag) override
    {
        if (tag == "DURATION")
            return "4250";
        if (tag == "METER")
            return QByteArray(60, '\x07');
        return {};
    }
};

TEST_F(ChatServiceTest, VoiceFileInfoReadsTheTagsOfTheOpenedFile)
{
    // The factory is set for the whole process, not for this fixture, and so has to be put back at
    // the end.
    CoreApi::setOggOpusFileFactory([](const std::shared_ptr<CoreApi::FileGeneratedInterface>&) {
        return std::make_unique<ChatServiceVoiceFile>();
    });
    // Only one path can be opened. The other yields a null file, which is how the test brings
    // about the failing case.
    test_.core->files()->onOpenFile = [](const QString& path) -> std::shared_ptr<CoreApi::FileGeneratedInterface> {
        if (path != QStringLiteral("/voice/1.ogg"))
            return nullptr;
        return std::make_shared<CoreApi::ContainerFile>(path, nullptr, nullptr);
    };
    QList<QPair<qint64, QByteArray>> answers;
    const VoiceFileInfoDelegate result(&receiver_,
                                       [&](qint64 duration, const QByteArray& meter) { answers.append({duration, meter}); });
    service_->requestVoiceFileInfo(QStringLiteral("/voice/1.ogg"), result);
    service_->requestVoiceFileInfo(QStringLiteral("/voice/missing.ogg"), result);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    // Taken back only after both answers are in, because the tags are read asynchronously and an
    // earlier reset could pull the factory from under a running request.
    CoreApi::setOggOpusFileFactory(nullptr);
    // The answers come in the order of the requests. The text "4250" arrives as the number 4250,
    // and the file that could not be opened is still answered, with 0 and an empty meter.
    EXPECT_EQ(answers.at(0), (QPair<qint64, QByteArray>{4250, QByteArray(60, '\x07')}));
    EXPECT_EQ(answers.at(1), (QPair<qint64, QByteArray>{0, QByteArray()}));
    // Files too must be opened on the core's thread, including the one that fails.
    for (const FakeCallLog::Call& call : test_.core->files()->calls(QStringLiteral("openFile")))
        EXPECT_EQ(call.thread, test_.core->coreThread());
}

TEST_F(ChatServiceTest, CaptchaDataIsNeverAnswered)
{
    LogCapture warning("com.zorvek.services.ChatService", QtWarningMsg);
    bool answered = false;
    service_->requestCaptchaData(3, CaptchaDataDelegate(&receiver_, [&](const ImageData&) { answered = true; }));
    // Drained before the check, so that a late answer would be noticed.
    test_.drain();
    EXPECT_FALSE(answered);
    ASSERT_EQ(warning.lines().size(), 1);
    EXPECT_TRUE(warning.lines().first().contains(QStringLiteral("requestCaptchaData")));
    EXPECT_TRUE(warning.lines().first().endsWith(
        QStringLiteral("Should not be called (not applicable for this service implementation)")));
}

TEST(ChatServiceRecordsTest, ResolvedUrlInfoFromTheCoresKind)
{
    struct Case
    {
        int coreKind;
        int kind;
        QString url;
        QString originalUrl;
    };
    // The core's 0 becomes kind 2 with the view address alone; 1 stays 1 and carries the page
    // address as the original. Other numbers, tried here with 2 and -1, give kind 0 and no
    // addresses.
    const QList<Case> cases{
        {0, 2, QStringLiteral("https://view/p"), QString()},
        {1, 1, QStringLiteral("https://view/p"), QStringLiteral("https://page/p")},
        {2, 0, QString(), QString()},
        {-1, 0, QString(), QString()},
    };
    for (const Case& c : cases) {
        // Both addresses are filled in for each kind, so an empty field in the result was left out
        // by the conversion and was not missing from the input.
        CoreApi::IVUrlInfo info;
        info.url = QStringLiteral("https://page/p");
        info.ivUrl = QStringLiteral("https://view/p");
        info.type = c.coreKind;
        const ResolvedUrlInfo resolved(info);
        EXPECT_EQ(resolved.kind, c.kind) << c.coreKind;
        EXPECT_EQ(resolved.url, c.url) << c.coreKind;
        EXPECT_EQ(resolved.originalUrl, c.originalUrl) << c.coreKind;
    }
    const ResolvedUrlInfo empty;
    EXPECT_EQ(empty.kind, 0);
}

TEST(ChatServiceRecordsTest, OpenChatResultFromTheCoresAnswer)
{
    // The core's 0 to 3 map to 1, 3, 4 and 5. The gap at 2 belongs to NoChatManager, which none of
    // these core answers produce, and numbers outside the range fall back to 0. Comparing as
    // integers makes the test fail if the enum is reordered.
    const QList<QPair<int, int>> cases{{0, 1}, {1, 3}, {2, 4}, {3, 5}, {4, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(int(openChatResultFromCore(c.first)), c.second) << c.first;
    EXPECT_EQ(int(OpenChatResult::NoChatManager), 2);
}

TEST_F(ChatServiceTest, TextPreviewLinksResolveThroughTheCore)
{
    std::atomic<int> answerCode{CoreApi::IVForMessageOk};
    // The hook hands over complete addresses even when it reports a failure. The empty record
    // expected further down can therefore only come from the service looking at the result code.
    chats().onRequestIVForMessage = [&](qlonglong, CoreApi::IVForMessageResultDelegate d) {
        CoreApi::IVUrlInfo info;
        info.url = QStringLiteral("https://page/p");
        info.ivUrl = QStringLiteral("https://view/p");
        info.type = 1;
        d(CoreApi::IVForMessageResult(answerCode.load()), info);
    };
    QList<QPair<qint64, ResolvedUrlInfo>> answers;
    const ResolvedUrlDelegate result(&receiver_,
                                     [&](qint64 id, const ResolvedUrlInfo& info) { answers.append({id, info}); });
    {
        LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
        // These two calls are logged and not answered; otherwise the wait for exactly one answer
        // below would not hold.
        service_->resolveTextPreviewUrl(0, 5, result);
        service_->resolveTextPreviewUrl(7, 0, result);
        EXPECT_EQ(critical.lines(),
                  (QStringList{QStringLiteral("ChatService resolveTextPreviewUrl Chat ID is not valid!"),
                               QStringLiteral("ChatService resolveTextPreviewUrl Message ID is not valid!")}));
    }
    service_->resolveTextPreviewUrl(7, 5, result);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.at(0).first, 5);
    EXPECT_EQ(answers.at(0).second.kind, 1);
    EXPECT_EQ(answers.at(0).second.originalUrl, QStringLiteral("https://page/p"));

    // A core failure, unlike an invalid id, is still answered: the delegate gets message 6 with an
    // empty record of kind 0.
    answerCode = CoreApi::IVForMessageFailed;
    service_->resolveTextPreviewUrl(7, 6, result);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.at(1).first, 6);
    EXPECT_EQ(answers.at(1).second.kind, 0);
    EXPECT_TRUE(answers.at(1).second.url.isEmpty());

    // Without a started core.
    test_.stop();
    // Started after the stop, so that only what the service logs for this one call is captured.
    LogCapture warning("com.zorvek.services.ChatService", QtWarningMsg);
    service_->resolveTextPreviewUrl(7, 5, result);
    EXPECT_EQ(warning.lines(), QStringList{QStringLiteral("ChatService resolveTextPreviewUrl No chat manager")});
}

TEST_F(ChatServiceTest, NothingReachesAStoppedCore)
{
    test_.stop();
    // Clears whatever was recorded up to and including the stop, so the final check sees only the
    // calls made below.
    chats().clearCalls();
    service_->sendTextMessage(7, QStringLiteral("hi"), {}, 0);
    service_->sendMessageWithFile(7, QStringLiteral("f"), QString(), 0);
    service_->markMessageRead(3);
    service_->stopContentUpload(3);
    bool answered = false;
    service_->requestAttachmentLimits(AttachmentLimitsDelegate(&receiver_, [&](qint64, short) { answered = true; }));
    service_->requestVoiceFileInfo(QStringLiteral("/v.ogg"),
                                   VoiceFileInfoDelegate(&receiver_, [&](qint64, const QByteArray&) { answered = true; }));
    test_.drain();
    // Asked without a name, the log covers every manager call. That includes the state reading
    // that would come before stopping an upload.
    EXPECT_TRUE(chats().calls().isEmpty());
    EXPECT_FALSE(answered);
}

TEST_F(ChatServiceTest, AnImageIsSentWithItsPreparedFileAndResizesOnce)
{
    auto* files = new FakeFileRepository;
    ServiceRegistry::instance().add<IFileRepository>(files);
    PreparedImage image;
    image.fileName = QStringLiteral("/images/cat.jpg");
    image.resizes = {CoreApi::ResizeInfoForSend{320, 240, 1, 80, QStringLiteral("/images/cat-320.jpg")}};
    // The image is stored with its file name, and the same path is later passed to
    // sendMessageWithImage as the key.
    files->storePreparedImage(image);
    // Tells three outcomes apart: -1 means the hook never ran, 0 that it got the wrong resizes,
    // and 1 that it got the single expected one.
    std::atomic<int> resizesSent{-1};
    chats().onSendChatImageMessageV3 = [&](qlonglong, QString, QString, qlonglong,
                                           QList<CoreApi::ResizeInfoForSend> resizes) {
        resizesSent = resizes.size() == 1 && resizes.first().path == "/images/cat-320.jpg" ? 1 : 0;
        return CoreApi::ChatImageMessageV3Result{};
    };
    service_->sendMessageWithImage(70, QStringLiteral("/images/cat.jpg"), QStringLiteral("caption"), 9);
    const auto sent = lastCall("sendChatImageMessageV3");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->arguments.at(0).toLongLong(), 70);
    EXPECT_EQ(sent->arguments.at(1).toString(), "/images/cat.jpg");
    EXPECT_EQ(sent->arguments.at(2).toString(), "caption");
    EXPECT_EQ(sent->arguments.at(3).toLongLong(), 9);
    EXPECT_EQ(resizesSent.load(), 1);
    // Sending takes the prepared image out of the repository. This is why the second send under
    // the same key below finds nothing.
    EXPECT_TRUE(files->prepared.isEmpty());

    // The key no longer holds an image: nothing goes out.
    chats().clearCalls();
    LogCapture warnings("com.zorvek.services.ChatService", QtWarningMsg);
    service_->sendMessageWithImage(70, QStringLiteral("/images/cat.jpg"), QString(), 0);
    EXPECT_FALSE(lastCall("sendChatImageMessageV3"));
    EXPECT_EQ(warnings.lines(),
              QStringList{"ChatService sendMessageWithImage No prepared image under the key, nothing sent"});
    // Without the file repository nothing either.
    files->storePreparedImage(image);
    // The image was stored again just before this, so the missing repository is the only reason
    // left for nothing being sent.
    ServiceRegistry::instance().remove<IFileRepository>();
    service_->sendMessageWithImage(70, QStringLiteral("/images/cat.jpg"), QString(), 0);
    EXPECT_FALSE(lastCall("sendChatImageMessageV3"));
}

// Adds a message repository whose cache the tests fill themselves. Entries are shared with the
// test, so changes made by the service can be read directly from them.
class ChatServiceEntryTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        messages_ = new FakeEntryRepository;
        // Registered after the base class has built service_, so the service has to look the
        // repository up when it needs it rather than keep one from its construction.
        ServiceRegistry::instance().add<IMessageRepository>(messages_);
    }
    // The registry outlives the fixture, so the entry must go here. One test removes the
    // repository itself, which means this also runs when nothing is registered any more.
    void TearDown() override { ServiceRegistry::instance().remove<IMessageRepository>(); }

    // Takes over the raw pointer and shares it between the cache and the caller. An entry with an
    // id already present replaces the old one, which a later test uses to turn a voice message
    // into a deleted one.
    template <typename Entry>
    QSharedPointer<Entry> cache(Entry* entry)
    {
        const QSharedPointer<Entry> shared(entry);
        messages_->cache.insert(entry->id(), shared);
        return shared;
    }

    // The service started with a registered player.
    FakeAudioDeviceRepository* startWithPlayer()
    {
        auto* audio = new FakeAudioDeviceRepository;
        // Registered before start(), so that a service connecting to the player there can find it.
        // The test that calls this helper has to remove the registration at its end.
        ServiceRegistry::instance().add<IAudioDeviceRepository>(audio);
        service_ = std::make_unique<ChatService>(test_.service);
        service_->start();
        return audio;
    }

    FakeEntryRepository* messages_ = nullptr;
};

TEST_F(ChatServiceEntryTest, AResizeIsDownloadedOnlyWhenTheCachedImageHasItNotDownloaded)
{
    const auto image = cache(new ImageMessageEntry(4));
    CoreApi::ImageMessageResizesResult resizes;
    resizes.value = {CoreApi::MessageImageResize{}, CoreApi::MessageImageResize{}};
    // Only the second resize gets state 2; the first keeps its default state and is the one that
    // can still be downloaded.
    resizes.value[1].state = 2;
    image->setResizes(resizes);
    cache(new AttachmentMessageEntry(5));
    // Message 4 has resizes 0 and 1. Index 0 starts, 1 is already downloaded and 2 lies past the
    // end of the list. Message 5 is cached but is not an image, and message 6 is not cached at
    // all.
    const struct
    {
        qint64 messageId;
        qint8 resize;
        bool starts;
    } cases[] = {{4, 0, true}, {4, 1, false}, {4, 2, false}, {5, 0, false}, {6, 0, false}};
    for (const auto& c : cases) {
        chats().clearCalls();
        service_->startContentDownload(c.messageId, c.resize);
        const auto started = lastCall("startResizeDownloading");
        // The index is a qint8, which a stream would print as a character, hence the conversion to
        // int.
        EXPECT_EQ(bool(started), c.starts) << c.messageId << " " << int(c.resize);
        if (started) {
            EXPECT_EQ(started->arguments.at(0).toLongLong(), c.messageId);
            EXPECT_EQ(started->arguments.at(1).toInt(), c.resize);
        }
    }
    // Message 4 and resize 0 started a download above, so the missing repository alone now stops
    // it, with a critical line in the log.
    ServiceRegistry::instance().remove<IMessageRepository>();
    LogCapture critical("com.zorvek.services.ChatService", QtCriticalMsg);
    service_->startContentDownload(4, 0);
    EXPECT_FALSE(lastCall("startResizeDownloading"));
    EXPECT_EQ(critical.lines(), QStringList{"ChatService startContentDownload Message repository is not available!"});
}

TEST_F(ChatServiceEntryTest, EntryUpdatesChangeCachedAttachmentsAndAnnounceThem)
{
    const auto attachment = cache(new AttachmentMessageEntry(4));
    const auto voice = cache(new VoiceMessageEntry(5));
    cache(new MessageEntry(6, MessageEntry::Text));
    QSignalSpy changed(messages_, &IMessageRepository::messageChanged);

    service_->setAttachmentMessageContentProgress(4, 0.25);
    EXPECT_DOUBLE_EQ(attachment->progress(), 0.25);
    service_->setAttachmentMessageContentState(4, MessageContentStates::ContentExporting);
    service_->setAttachmentMessageContentState(4, MessageContentStates::ContentExporting);
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentExporting);
    // Three calls but two announcements: one for the progress and one for the first state. Setting
    // an attachment to the state it already has is not announced again.
    EXPECT_EQ(changed.count(), 2);

    changed.clear();
    service_->setVoiceMessageProgress(5, 0.5f);
    service_->setVoiceMessageState(5, VoicePlaybackStates::Paused);
    EXPECT_FLOAT_EQ(voice->playbackProgress(), 0.5f);
    service_->setVoiceMessageState(5, VoicePlaybackStates::Paused);
    // Here the repeated state does count: progress, Paused and Paused again make three. Voice
    // messages are announced on each call, unlike attachments.
    EXPECT_EQ(changed.count(), 3);
    service_->setVoiceMessageState(5, VoicePlaybackStates::Error);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Error);
    // The Error state also resets the position, which stood at 0.5 until then.
    EXPECT_FLOAT_EQ(voice->playbackProgress(), 0.f);

    // Not cached, or no attachment, or no voice message: nothing.
    changed.clear();
    // Message 7 is not cached, 6 is a text message, and 4 is an attachment but not a voice
    // message. The kind of the entry has to fit the setter, or nothing changes and nothing is
    // announced.
    service_->setAttachmentMessageContentProgress(7, 0.5);
    service_->setAttachmentMessageContentState(6, MessageContentStates::ContentAvailable);
    service_->setVoiceMessageProgress(4, 0.5f);
    service_->setVoiceMessageState(6, VoicePlaybackStates::Playing);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ChatServiceEntryTest, ExportsOfTheContainerFileServiceMoveTheAttachmentsState)
{
    auto* files = new FakeContainerFileService;
    ServiceRegistry::instance().add<IContainerFileService>(files);
    // Built anew after the file service is registered and then started, because the service from
    // SetUp was never started and follows no signals.
    service_ = std::make_unique<ChatService>(test_.service);
    service_->start();
    const auto attachment = cache(new AttachmentMessageEntry(4));
    QSignalSpy changed(messages_, &IMessageRepository::messageChanged);

    // The message id comes first in these signals, whereas the player's signals below carry it
    // second.
    emit files->exportStarted(4, 70);
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentExporting);
    emit files->exportStarted(4, 70);
    EXPECT_EQ(changed.count(), 1);
    emit files->exportProgressValueChanged(4, 70, 0.75);
    EXPECT_DOUBLE_EQ(attachment->progress(), 0.75);
    emit files->exportError(4, 70);
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentError);
    // A finished export sets the attachment to available even straight after an error; the state
    // before it does not matter.
    emit files->exportFinished(4, 70, QString());
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentAvailable);
    emit files->exportStarted(4, 70);
    emit files->exportCanceled(4, 70);
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentAvailable);
    // Start, progress, error, finish, second start and cancel make six. The repeated start adds
    // nothing, since the state was already exporting.
    EXPECT_EQ(changed.count(), 6);
    // A message that is not cached: nothing.
    emit files->exportStarted(8, 70);
    EXPECT_EQ(changed.count(), 6);
    ServiceRegistry::instance().remove<IContainerFileService>();

    // The client hands its own service over.
    FakeContainerFileService clients;
    service_ = std::make_unique<ChatService>(test_.service);
    // Handed over before start(), with the registry's file service already removed, so the signal
    // below can only arrive through this object.
    service_->setContainerFileService(&clients);
    service_->start();
    emit clients.exportError(4, 70);
    EXPECT_EQ(attachment->storedContentState(), MessageContentStates::ContentError);
}

TEST_F(ChatServiceEntryTest, ThePlayersAnswersSetThePlayedVoiceMessagesState)
{
    FakeAudioDeviceRepository* const audio = startWithPlayer();
    using Result = CoreApi::AudioRecorderAndPlayerResult;
    const auto voice = cache(new VoiceMessageEntry(5));
    QSignalSpy changed(messages_, &IMessageRepository::messageChanged);
    const QString file = QStringLiteral("/voice/5.ogg");

    emit audio->playStarted(70, 5, file, Result::Ok);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Playing);
    emit audio->playProgressChanged(70, 5, file, 0.4f);
    emit audio->playPaused(70, 5, file, Result::Ok);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Paused);
    EXPECT_FLOAT_EQ(voice->playbackProgress(), 0.4f);
    emit audio->playResumed(70, 5, file, Result::Ok);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Playing);
    emit audio->playStopped(70, 5, file, Result::Ok);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Stopped);
    // One announcement for each of the five signals: started, progress, paused, resumed and
    // stopped.
    EXPECT_EQ(changed.count(), 5);

    // Any failing answer: Error, position 0.
    for (const auto& emitFailure : QList<std::function<void()>>{
             [&] { emit audio->playStarted(70, 5, file, Result::GeneralError); },
             [&] { emit audio->playStopped(70, 5, file, Result::Busy); },
             [&] { emit audio->playPaused(70, 5, file, Result::NotPaused); },
             [&] { emit audio->playResumed(70, 5, file, Result::NotStarted); }}) {
        // Put back to a playing message at 0.6 before each failure, so that both the state and the
        // position have something to lose. Otherwise the second pass would start from the first
        // one's result.
        voice->setState(VoicePlaybackStates::Playing);
        voice->setPlaybackProgress(0.6f);
        emitFailure();
        EXPECT_EQ(voice->state(), VoicePlaybackStates::Error);
        EXPECT_FLOAT_EQ(voice->playbackProgress(), 0.f);
    }
    // Replaced by another message the person plays (or an interrupted stop
    // of any kind): stopped, as at its end, not failed.
    voice->setState(VoicePlaybackStates::Playing);
    voice->setPlaybackProgress(0.6f);
    // The same signal with Busy gave Error above. For a stop, Interrupted counts as a normal end,
    // though the position still returns to 0.
    emit audio->playStopped(70, 5, file, Result::Interrupted);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Stopped);
    EXPECT_FLOAT_EQ(voice->playbackProgress(), 0.f);
    // Only a stop: a start, pause or resume answered Interrupted failed.
    voice->setState(VoicePlaybackStates::Stopped);
    emit audio->playStarted(70, 5, file, Result::Interrupted);
    EXPECT_EQ(voice->state(), VoicePlaybackStates::Error);

    // A message that is not cached: nothing.
    changed.clear();
    emit audio->playStarted(70, 6, file, Result::Ok);
    EXPECT_EQ(changed.count(), 0);
    ServiceRegistry::instance().remove<IAudioDeviceRepository>();
}

// A voice message removed (by its sender, or here) while it plays or is
// paused leaves no control to stop it: its playback stops with it. Another
// message's removal, or one after the end, stops nothing.
TEST_F(ChatServiceEntryTest, AVoiceMessageRemovedWhileItPlaysStops)
{
    FakeAudioDeviceRepository* const audio = startWithPlayer();
    using Result = CoreApi::AudioRecorderAndPlayerResult;
    const QString file = QStringLiteral("/voice/5.ogg");
    // Counts the stop requests made to the player so far. The numbers below add up over the whole
    // test and are not reset.
    const auto stops = [&] { return audio->calls.count(QStringLiteral("stopPlay")); };

    // No entry for message 5 is cached yet, so the service has to learn what is playing from the
    // player's signals and not from the repository.
    emit audio->playStarted(70, 5, file, Result::Ok);
    emit messages_->messagesRemoved(70, {4, 6});
    EXPECT_EQ(stops(), 0);
    // The playing message is one of several removed, so the whole list has to be searched.
    emit messages_->messagesRemoved(70, {4, 5});
    EXPECT_EQ(stops(), 1);
    // The test plays the player's part here and confirms the stop, after which message 5 no longer
    // counts as playing.
    emit audio->playStopped(70, 5, file, Result::Ok);

    emit audio->playStarted(70, 5, file, Result::Ok);
    emit audio->playPaused(70, 5, file, Result::Ok);
    // A paused message still counts as being played, so its removal asks for a stop as well.
    emit messages_->messagesRemoved(70, {5});
    EXPECT_EQ(stops(), 2);
    emit audio->playStopped(70, 5, file, Result::Ok);

    emit messages_->messagesRemoved(70, {5});
    EXPECT_EQ(stops(), 2);

    // Removed by its sender, the message turns into a deleted one.
    cache(new VoiceMessageEntry(5));
    emit audio->playStarted(70, 5, file, Result::Ok);
    // A change alone is no reason to stop: the cached entry is still a voice message.
    emit messages_->messageChanged(5);
    EXPECT_EQ(stops(), 2);
    // Replaces the voice entry under the same id. The signal that follows is the same as before,
    // so only the type of the cached entry can make the difference.
    cache(new DeletedMessageEntry(5));
    emit messages_->messageChanged(5);
    EXPECT_EQ(stops(), 3);
    ServiceRegistry::instance().remove<IAudioDeviceRepository>();
}

}  // namespace
