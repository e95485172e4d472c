/*
 * Exercises the message API as constructed, without initialising it: its directories, its two
 * crypto tasks, the endpoint parsing, the types and signals it can pass between threads, and its
 * calls to the front end. The fixture gives each test a running crypto thread, and the API built
 * from it places its tasks there. Results that arise on another thread are awaited by polling with
 * QTest::qWait, which also runs the event loop of the test's own thread, so queued calls can
 * arrive. The last two tests drive invokeTargetCall alone, with a probe that notes the call and
 * its thread.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/crypto/messagedecryptortask.h"
#include "core/api/messages/crypto/messageencryptortask.h"
#include "core/api/messages/targetcall.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/fakecachedcertificatesstorage.h"
#include "support/recordingfrontendconnection.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QMetaType>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// Counts the queued signals that reach it, on its own thread.
class ApiSignalCounter : public QObject
{
    Q_OBJECT

public:
    std::atomic<int> hits{0};
    std::atomic<bool> offThread{false};

public slots:
    void hit()
    {
        // thread() is the thread the counter belongs to, so a difference means the slot ran
        // directly in the emitter rather than through the event queue.
        if (QThread::currentThread() != thread())
            offThread.store(true);
        ++hits;
    }
};

// The target of a cross-thread call.
class TargetCallProbe : public QObject
{
public:
    void record(int value, const QString& text)
    {
        calls.fetch_add(1);
        // An optional second counter for a test whose probe is gone by the time it checks; calls
        // would die with the probe.
        if (externalCalls)
            externalCalls->fetch_add(1);
        lastValue.store(value);
        onThread.store(QThread::currentThread());
        textLength.store(text.size());
    }

    std::atomic<int> calls{0};
    std::atomic<int> lastValue{0};
    std::atomic<int> textLength{0};
    std::atomic<QThread*> onThread{nullptr};
    // Outlives the probe.
    std::atomic<int>* externalCalls = nullptr;
};

std::shared_ptr<QThread> startedApiTestThread()
{
    // The deleter ends the event loop and waits before deleting, since destroying a QThread that
    // still runs aborts the program. The last owner must therefore be on another thread, because a
    // thread cannot wait for itself.
    auto thread = std::shared_ptr<QThread>(new QThread, [](QThread* t) {
        t->quit();
        t->wait();
        delete t;
    });
    thread->start();
    return thread;
}

// Each test gets its own crypto thread. An API held by the test body is gone before the fixture's
// members are, so the thread still runs when the tasks are handed to it for deletion.
class MessageApiTest : public ::testing::Test
{
protected:
    std::unique_ptr<MessageSendReceiveHttpApi> makeApi(std::shared_ptr<FrontendConnectionInterface> front = nullptr)
    {
        return std::make_unique<MessageSendReceiveHttpApi>(
            nullptr, cryptoThread_, nullptr, platform_, nullptr, std::move(front), nullptr, certificates_, nullptr,
            nullptr, nullptr, nullptr, QHash<QByteArray, QByteArray>(), nullptr);
    }

    std::shared_ptr<QThread> cryptoThread_ = startedApiTestThread();
    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<FakeCachedCertificatesStorage> certificates_ = std::make_shared<FakeCachedCertificatesStorage>();
};

TEST_F(MessageApiTest, ConstructionBuildsTheTransferDirectoriesAndNothingElse)
{
    const QString data = platform_->dataRoot();
    // Removing the data root first means the directories found below can only come from the
    // constructor.
    QDir(data).removeRecursively();
    auto api = makeApi();
    EXPECT_EQ(api->uploadsDirectory(), data + QStringLiteral("/uploads"));
    EXPECT_EQ(api->downloadsDirectory(), data + QStringLiteral("/downloads"));
    EXPECT_TRUE(QDir(data + QStringLiteral("/uploads")).exists());
    EXPECT_TRUE(QDir(data + QStringLiteral("/downloads")).exists());
    EXPECT_EQ(api->workDirectory(), QStringLiteral("/.chats/"));
    EXPECT_EQ(api->messagesQueue(), nullptr);
    EXPECT_EQ(api->filesQueue(), nullptr);
    EXPECT_FALSE(api->isReady());
    EXPECT_TRUE(api->cachedHashTable().isEmpty());
    EXPECT_EQ(api->encryptorTask()->thread(), cryptoThread_.get());
    EXPECT_EQ(api->decryptorTask()->thread(), cryptoThread_.get());
    // Without a front end nothing is asked of it.
    EXPECT_EQ(api->generateOpaque(), 0);
    EXPECT_EQ(api->requestChatInfoByChatUrl("https://x"), 0);
}

TEST_F(MessageApiTest, BothTasksAreDestroyedOnTheCryptoThread)
{
    auto api = makeApi();
    std::atomic<QThread*> encryptorThread{nullptr};
    std::atomic<QThread*> decryptorThread{nullptr};
    // A lambda connected without a receiver object runs directly in the emitting thread, and
    // destroyed is emitted from the QObject destructor, so the stored value is the thread that
    // deletes the task.
    QObject::connect(
        api->encryptorTask().get(), &QObject::destroyed, [&] { encryptorThread.store(QThread::currentThread()); });
    QObject::connect(
        api->decryptorTask().get(), &QObject::destroyed, [&] { decryptorThread.store(QThread::currentThread()); });
    api.reset();
    // The deletions may come after reset() has returned, so the test polls for both, for up to 500
    // rounds of 5 ms, or about 2.5 seconds.
    for (int i = 0; i < 500 && (!encryptorThread.load() || !decryptorThread.load()); ++i)
        QTest::qWait(5);
    EXPECT_EQ(encryptorThread.load(), cryptoThread_.get());
    EXPECT_EQ(decryptorThread.load(), cryptoThread_.get());
}

TEST_F(MessageApiTest, TaskNamesAreSetOnTheTasksThread)
{
    auto api = makeApi();
    api->setTaskObjectNames(QStringLiteral("enc"), QStringLiteral("dec"));
    // Read on the tasks' thread, after the queued renaming.
    QString encryptorName;
    QString decryptorName;
    ASSERT_TRUE(invokeBlockingQueued(api->encryptorTask().get(), [&] {
        encryptorName = api->encryptorTask()->objectName();
        decryptorName = api->decryptorTask()->objectName();
    }));
    EXPECT_EQ(encryptorName, QStringLiteral("enc"));
    EXPECT_EQ(decryptorName, QStringLiteral("dec"));
}

TEST(MessageApiEndpointTest, UrlsGiveHostPortAndScheme)
{
    struct Case
    {
        QString url;
        QString host;
        quint16 port;
        bool https;
        bool invalidPort;
    };
    const QList<Case> cases = {
        {QStringLiteral("https://h/x"), QStringLiteral("h"), 443, true, false},
        {QStringLiteral("http://h:8080/x"), QStringLiteral("h"), 8080, false, false},
        {QStringLiteral("http://h:99999"), QStringLiteral("h"), 80, false, true},
        {QStringLiteral("h:8443"), QStringLiteral("h"), 8443, false, false},
        {QStringLiteral("HTTPS://h/x"), QStringLiteral("h"), 443, true, false},
        {QStringLiteral("https://h:8443"), QStringLiteral("h"), 8443, true, false},
        {QStringLiteral("h"), QStringLiteral("h"), 80, false, false},
        // Letters in the host or path make no secure endpoint.
        {QStringLiteral("http://https.example/https"), QStringLiteral("https.example"), 80, false, false},
        {QStringLiteral("https://h:/x"), QStringLiteral("h"), 443, true, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const ApiEndpoint endpoint = MessageSendReceiveHttpApi::parseApiEndpointUrl(c.url);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(endpoint.url, c.url);
        EXPECT_EQ(endpoint.host, c.host) << c.url.toStdString();
        EXPECT_EQ(endpoint.port, c.port) << c.url.toStdString();
        EXPECT_EQ(endpoint.isHttps, c.https) << c.url.toStdString();
        const std::string warning = "Invalid port in api endpoint url provided from server " + c.url.toStdString();
        EXPECT_EQ(err.find(warning) != std::string::npos, c.invalidPort) << c.url.toStdString() << err;
    }
}

// Queued calls copy their arguments through the meta-type system, which must know each type. This
// test checks the names one by one, then sends each signal of the interface across threads.
TEST_F(MessageApiTest, EveryRegisteredNameAndSignalArgumentCanBeQueued)
{
    auto api = makeApi();
    const char* const names[] = {
        "MessageSendReceiverApiInterface::OperationType",
        "OperationType",
        "MessageSendReceiverApiInterface::Result",
        "Result",
        "DownloadedMessage",
        "CoreApi::ApiV2::DownloadedMessage",
        "QList<FileForDeviceEx2>",
        "FileForDeviceEx2",
        "QList<MessageStatusV2>",
        "MessageMetaInfo",
        "CoreApi::ApiV2::MessageMetaInfo",
        "MessageDestinationInfo",
        "CoreApi::ApiV2::MessageDestinationInfo",
        "MessageDownloadAttributes",
        "std::shared_ptr<PendingUpload>",
        "std::shared_ptr<FileForDeviceExInternal2>",
        "ParseResult",
        "QHash<QByteArray,QByteArray>",
        "QList<QPair<quint32,QByteArray>>",
        "CoreApi::ApiV2::FileForDeviceEx2",
        "QList<CoreApi::ApiV2::FileForDeviceEx2>",
        "QMap<QString,QString>",
        "GetChatMessagesRawResult",
        "CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult",
        "QList<DownloadedMessage>",
        "ChatMessagesApiResult",
        "ChatChangesInfo",
        "QList<ChatChangesInfo>",
        "QList<CoreApi::ApiV2::ChatChangesInfo>",
        "GetChatMessagesRawResult::MessageData",
        "ReadPointerData",
        "QList<std::shared_ptr<GetMessagesResultData> >",
        "QList<std::shared_ptr<DownloadedMessage> >",
        "PrepareFileUploadData",
        "std::experimental::optional<QList<Messenger::ChatUserInfoData> >",
        "QHash<qint64,QByteArray>",
    };
    for (const char* name : names) {
        const int type = QMetaType::type(name);
        ASSERT_NE(type, QMetaType::UnknownType) << name;
        void* value = QMetaType::create(type);
        ASSERT_NE(value, nullptr) << name;
        QMetaType::destroy(type, value);
    }
    EXPECT_EQ(QMetaType::sizeOf(QMetaType::type("Result")), 4);
    EXPECT_EQ(QMetaType::sizeOf(QMetaType::type("ChatMessagesApiResult")), 4);
    EXPECT_EQ(QMetaType::type("Result"), QMetaType::type("MessageSendReceiverApiInterface::Result"));

    // Every signal of the interface, emitted on another thread, reaches a
    // receiver here through the event queue.
    ApiSignalCounter counter;
    const QMetaObject& meta = MessageSendReceiverApiInterface::staticMetaObject;
    const QMetaMethod hit = counter.metaObject()->method(counter.metaObject()->indexOfSlot("hit()"));
    QList<QMetaMethod> signalList;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        // An unregistered parameter type would make a queued delivery fail, which is why the types
        // are checked before connecting.
        for (int p = 0; p < method.parameterCount(); ++p)
            ASSERT_NE(method.parameterType(p), QMetaType::UnknownType) << method.methodSignature().constData();
        ASSERT_TRUE(QObject::connect(api.get(), method, &counter, hit, Qt::QueuedConnection))
            << method.methodSignature().constData();
        signalList.append(method);
    }
    // A signal added to or removed from the interface must change this number, and the names above
    // if it brings a new type.
    EXPECT_EQ(signalList.size(), 28);
    std::unique_ptr<QThread> emitter(QThread::create([&] {
        for (const QMetaMethod& method : signalList) {
            // Default values; a variant also zeroes the plain types.
            QVariant values[5];
            // At most five parameters fit these arrays, so a signal with more needs larger ones
            // and a longer invoke call.
            QGenericArgument args[5];
            for (int p = 0; p < method.parameterCount(); ++p) {
                // The values own what the arguments point to and so must live until invoke
                // returns; queued delivery copies them when the signal is emitted. Arguments left
                // default end the list.
                values[p] = QVariant(method.parameterType(p), nullptr);
                args[p] = QGenericArgument(QMetaType::typeName(method.parameterType(p)), values[p].constData());
            }
            // DirectConnection makes the emission happen on this thread, although the API lives on
            // another, so the delivery to the counter crosses threads.
            method.invoke(api.get(), Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4]);
        }
    }));
    emitter->start();
    emitter->wait();
    for (int i = 0; i < 200 && counter.hits.load() < signalList.size(); ++i)
        QTest::qWait(5);
    EXPECT_EQ(counter.hits.load(), signalList.size());
    EXPECT_FALSE(counter.offThread.load());
}

TEST_F(MessageApiTest, CancellingHandsThePendingOpaquesToTheFrontEndOnItsThread)
{
    // The connection outlives its thread, which stops first.
    auto front = std::make_shared<RecordingFrontendConnection>();
    auto frontThread = startedApiTestThread();
    front->moveToThread(frontThread.get());
    auto api = makeApi(front);
    api->cancelRequests();
    for (int i = 0; i < 500 && front->calls().isEmpty(); ++i)
        QTest::qWait(5);
    ASSERT_EQ(front->calls().size(), 1);
    EXPECT_EQ(front->calls().at(0).name, QStringLiteral("cancelRequests"));
    // One argument, an empty list: no request is pending, so there are no opaques to cancel, yet
    // the front end is still called.
    EXPECT_EQ(front->calls().at(0).arguments, (QVariantList{QVariantList()}));
    EXPECT_TRUE(front->calledOnlyOnOwnThread());

    // The operation of no effect.
    api->ignoredRequest(7);
    EXPECT_EQ(front->calls().size(), 1);
    front->setServerTimeDelta(-1234);
    EXPECT_EQ(api->serverTimeDelta(), -1234);
    const qint64 first = api->generateOpaque();
    EXPECT_EQ(api->generateOpaque(), first + 1);
}

TEST(MessageApiTargetCallTest, RunsAtOnceOnTheTargetsThread)
{
    auto probe = std::make_shared<TargetCallProbe>();
    // The probe belongs to the current thread, so the call is made before invokeTargetCall returns
    // and the results can be read without waiting. "abc" gives the length 3.
    invokeTargetCall(probe, &TargetCallProbe::record, 5, QStringLiteral("abc"));
    EXPECT_EQ(probe->calls.load(), 1);
    EXPECT_EQ(probe->lastValue.load(), 5);
    EXPECT_EQ(probe->textLength.load(), 3);
    EXPECT_EQ(probe->onThread.load(), QThread::currentThread());
    // No target, no call.
    invokeTargetCall(std::shared_ptr<TargetCallProbe>(), &TargetCallProbe::record, 6, QString());
}

TEST(MessageApiTargetCallTest, QueuedOntoAnotherThreadAndDroppedWithItsTarget)
{
    QThread thread;
    auto probe = std::make_shared<TargetCallProbe>();
    probe->moveToThread(&thread);
    std::atomic<int> doomedCalls{0};
    {
        auto doomed = std::make_shared<TargetCallProbe>();
        doomed->externalCalls = &doomedCalls;
        doomed->moveToThread(&thread);
        // The thread has not started, so both calls stay in its queue while the block ends. The
        // shared pointer goes out of scope there, which destroys this target and must remove its
        // pending call; the call must therefore not own its target.
        invokeTargetCall(doomed, &TargetCallProbe::record, 1, QString());
        invokeTargetCall(probe, &TargetCallProbe::record, 2, QStringLiteral("xy"));
        EXPECT_EQ(doomed->calls.load(), 0);
        EXPECT_EQ(probe->calls.load(), 0);
    }
    thread.start();
    for (int i = 0; i < 500 && probe->calls.load() == 0; ++i)
        QTest::qWait(5);
    EXPECT_EQ(probe->calls.load(), 1);
    EXPECT_EQ(probe->lastValue.load(), 2);
    EXPECT_EQ(probe->textLength.load(), 2);
    EXPECT_EQ(probe->onThread.load(), &thread);
    // The doomed call was posted first to the same thread, so once the probe's has run, a call not
    // dropped would have run too.
    EXPECT_EQ(doomedCalls.load(), 0);
    // The QThread is on the stack, so it must have finished before the function returns.
    thread.quit();
    thread.wait();
}

}  // namespace

#include "messagesendreceivehttpapi_test.moc"
