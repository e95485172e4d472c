// Two cores killed at random moments while they send and receive a burst of
// texts: a child process of this program runs both against the loopback
// deployment, which lives in the test's own process and so outlives every
// kill. Each child run first checks what the kills left: both containers
// open and pass integrity_check, every text the receiver announced is in its
// container, and no text is there twice. The last run waits until the
// sender's queue of posts is gone (for as long as it shrinks and the run's
// time allows), opens the receiver's chat, which fetches from the server
// what the kills kept from its store, and waits until the receiver has every
// text the sender kept; every text the sender showed as sent must be on the
// server.
//
// ZORVEK_CRASH_KILLS (default 5) and ZORVEK_CRASH_SEED (default 93) set the
// number of kills and the seed of their moments; ZORVEK_CRASH_BURST (default
// 40) the texts each run sends. With ZORVEK_CRASH_CHANGES=1 each run also
// edits every second text of the runs before and removes every fifth for
// everyone, and the last run waits until the receiver shows each text as the
// sender does.

#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/storages/cachedrequesttags.h"
#include "peers/loopbackdeployment.h"
#include "support/crossthreadspy.h"
#include "support/e2eclient.h"
#include "support/loopbacktrust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kCrashSignInMs = 30000;
constexpr int kCrashChildStartMs = 60000;
constexpr int kCrashDeliveryMs = 90000;
// The parent's wait for a run it does not kill; past it the run is killed.
constexpr int kCrashRunMs = kCrashDeliveryMs + kCrashChildStartMs;
// The last run's wait for the receiver to catch up: a text lost for good
// fails the test in bounded time.
constexpr int kCrashVerifyMs = 30000;
// What the last run keeps after the sender's queue: the two waits at the
// receiver, then its checks and the cores' stop.
constexpr int kCrashAfterDrainMs = 2 * kCrashVerifyMs + 15000;
constexpr int kCrashLatestKillMs = 1500;
constexpr int kCrashPageSize = 100000;
// More than a run of kills sends: one page reaches back past every gap.
constexpr int kCrashOpenPage = 1000;

const char kCrashDirVariable[] = "ZORVEK_CRASH_DIR";

int crashSetting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// One line appended with a single write: what the kill leaves of the file is
// every line written before it.
void crashAppendLine(const QString& path, const QByteArray& line)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0)
        return;
    const QByteArray whole = line + '\n';
    const ssize_t written = ::write(fd, whole.constData(), size_t(whole.size()));
    (void)written;
    ::close(fd);
}

QList<QByteArray> crashReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// --- the child: both cores on profiles that outlive the process ------------------------

class E2eCrashChild
{
public:
    explicit E2eCrashChild(const QString& dir) : dir_(dir)
    {
        alice_.platform = std::make_shared<TestPlatform>(dir + QStringLiteral("/alice"));
        bob_.platform = std::make_shared<TestPlatform>(dir + QStringLiteral("/bob"));
    }

    ~E2eCrashChild()
    {
        alice_.stopCore();
        bob_.stopCore();
    }

    // The parent's authorities and servers, as the in-process tests set them.
    void pointAtParentDeployment()
    {
        const QByteArray serviceCa = crashReadLines(dir_ + QStringLiteral("/service-ca.pem")).join('\n');
        setPinnedCaCertificateForTesting(serviceCa);
        trustInQtDefaults(serviceCa);
        setPinnedCaCertificateForTesting(crashReadLines(dir_ + QStringLiteral("/deployment-ca.pem")).join('\n'));
    }

    // Signs both in, publishes their cards and opens A's chat with B.
    void setUp()
    {
        for (E2eClient* client : {&alice_, &bob_}) {
            ASSERT_TRUE(client->startCore()) << client->name.toStdString();
            std::atomic<int> result{-1};
            client->requestSignIn(&result);
            ASSERT_TRUE(deploymentWaitUntil([&] { return result.load() != -1 && client->online(); }, kCrashSignInMs));
            ASSERT_EQ(result.load(), int(CoreApi::SignInResult::Ok));
            const auto contacts = client->core->contactsManager();
            CrossThreadSpy published(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackPublishContactResult);
            client->onCore([contacts] { contacts->requestPublishMyContactV2(); });
            ASSERT_TRUE(deploymentWaitUntil([&] { return published.count() > 0; }));
        }
        const auto contacts = alice_.core->contactsManager();
        CrossThreadSpy found(contacts.get(), &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
        const QString login = bob_.login;
        alice_.onCore([contacts, login] { contacts->requestContactSearch(login); });
        ASSERT_TRUE(deploymentWaitUntil([&] { return found.count() > 0; }));
        const qint64 contactId = found.at(0).value(0).toLongLong();
        ASSERT_GT(contactId, 0);
        std::atomic<qint64> chat{-1};
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            contacts->addFoundContact(contactId);
            chats->requestOpenSingleChatV2(contactId, OpenSingleChatResultDelegate::direct(
                                                          [&chat](CoreApi::OpenSingleChatResult r, qint64 id) {
                                                              chat = r == CoreApi::OpenSingleChatOk ? id : 0;
                                                          }));
        });
        ASSERT_TRUE(deploymentWaitUntil([&] { return chat.load() != -1; }));
        ASSERT_GT(chat.load(), 0);
        crashAppendLine(dir_ + QStringLiteral("/chat"), QByteArray::number(chat.load()));
    }

    // Both cores back on their profiles, online.
    void restart()
    {
        for (E2eClient* client : {&alice_, &bob_}) {
            ASSERT_TRUE(client->startCore()) << client->name.toStdString();
            ASSERT_TRUE(deploymentWaitUntil([&] { return client->online(); }, kCrashSignInMs))
                << client->name.toStdString();
        }
        const QList<QByteArray> chat = crashReadLines(dir_ + QStringLiteral("/chat"));
        ASSERT_EQ(chat.size(), 1);
        chat_ = chat.first().toLongLong();
    }

    // What the last kill left, each fault also kept in the failures file.
    void checkWhatWasKept(const QByteArray& run, bool changing)
    {
        for (E2eClient* client : {&alice_, &bob_}) {
            const QString integrity = integrityOf(*client);
            EXPECT_EQ(integrity, QStringLiteral("ok")) << client->name.toStdString();
            if (integrity != QStringLiteral("ok"))
                fail(run + " integrity of " + client->name.toUtf8() + ": " + integrity.toUtf8());
        }
        const QStringList atAlice = textsOf(alice_, {chat_});
        const QStringList atBob = textsOf(bob_, chatsOf(bob_));
        for (const auto& [name, texts] : {std::pair{"A", atAlice}, std::pair{"B", atBob}}) {
            const QSet<QString> distinct(texts.cbegin(), texts.cend());
            EXPECT_EQ(distinct.size(), texts.size()) << name << " holds a text twice";
            if (distinct.size() != texts.size())
                fail(run + " a text twice at " + name);
        }
        const QSet<QString> kept(atBob.cbegin(), atBob.cend());
        // A text A edited or removed since is B's no more: the verifying run
        // checks that B has what A has instead.
        const QSet<QString> unchanged(atAlice.cbegin(), atAlice.cend());
        for (const QByteArray& announced : crashReadLines(dir_ + QStringLiteral("/announced"))) {
            if (changing && !unchanged.contains(QString::fromUtf8(announced)))
                continue;
            EXPECT_TRUE(kept.contains(QString::fromUtf8(announced))) << announced.toStdString();
            if (!kept.contains(QString::fromUtf8(announced)))
                fail(run + " announced and lost: " + announced);
        }
    }

    // From now on: the texts B announces and the ids of the texts A shows as sent.
    void journal()
    {
        const auto aliceChats = alice_.core->chatsManager();
        const QString dir = dir_;
        QObject::connect(aliceChats.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageDeliveryStatusChanged2,
                         &context_,
                         [aliceChats, dir](qlonglong, qlonglong messageId) {
                             const int status = aliceChats->getMessageDeliveryStatus(messageId).value;
                             // Uploading is 3; uploaded, delivered and read are the server's.
                             if (status >= 0 && status <= 2)
                                 crashAppendLine(dir + QStringLiteral("/sent"), QByteArray::number(messageId));
                         },
                         Qt::DirectConnection);
        const auto bobChats = bob_.core->chatsManager();
        QObject::connect(bobChats.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2, &context_,
                         [bobChats, dir](qlonglong, qlonglong messageId) {
                             if (bobChats->getMessageMimeType(messageId).value == "com.zorvek.textmessage")
                                 crashAppendLine(dir + QStringLiteral("/announced"),
                                                 bobChats->getMessageText(messageId).value.toUtf8());
                         },
                         Qt::DirectConnection);
    }

    void sendBurst(const QByteArray& run, int count)
    {
        const auto chats = alice_.core->chatsManager();
        const qint64 to = chat_;
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("run %1 text %2").arg(QString::fromUtf8(run)).arg(i);
            QMetaObject::invokeMethod(chats.get(), [chats, to, text] {
                CoreApi::SendOptions options;
                options.linkPreview = false;
                chats->sendChatMessageV3(to, text, options, CoreApi::ChatSendMessageResultDelegate());
            });
        }
    }

    // A edits every second text of the runs before and removes every fifth
    // for everyone, each once, queued behind the burst as a user would.
    void changeEarlierTexts(const QByteArray& run)
    {
        const auto chats = alice_.core->chatsManager();
        const qint64 to = chat_;
        QList<QPair<qint64, QString>> earlier;
        alice_.onCore([&] {
            for (qint64 id : chats->getChatMessagesIds(to, 0, kCrashPageSize).ids) {
                const QString text = chats->getMessageText(id).value;
                if (chats->getMessageMimeType(id).value == "com.zorvek.textmessage"
                    && !text.startsWith(QStringLiteral("run %1 ").arg(QString::fromUtf8(run))))
                    earlier.append({id, text});
            }
        });
        int index = 0;
        for (const auto& [id, text] : earlier) {
            if (text.contains(QStringLiteral(" edited")))
                continue;
            ++index;
            const qint64 messageId = id;
            if (index % 5 == 0) {
                QMetaObject::invokeMethod(chats.get(), [chats, to, messageId] {
                    chats->removeChatMessages(to, {messageId}, CoreApi::RemoveChatMessagesResultDelegate());
                });
            } else if (index % 2 == 0) {
                const QString edited = text + QStringLiteral(" edited in run ") + QString::fromUtf8(run);
                QMetaObject::invokeMethod(chats.get(), [chats, messageId, edited] { chats->editMessage(messageId, edited); });
            }
        }
    }

    // The texts B holds that A does not: an edit or a removal that never reached B.
    QStringList staleAtReceiver()
    {
        const QStringList atAlice = textsOf(alice_, {chat_});
        const QSet<QString> kept(atAlice.cbegin(), atAlice.cend());
        QStringList stale;
        for (const QString& text : textsOf(bob_, chatsOf(bob_))) {
            if (kept.contains(text))
                continue;
            QString atA = QStringLiteral("none at A");
            for (const QString& a : atAlice) {
                if (a.startsWith(text + QLatin1Char(' ')))
                    atA = a;
            }
            stale << text + QStringLiteral(" [") + atA + QStringLiteral("]");
        }
        return stale;
    }

    // What B's conversation does when it opens the chat: a page back from
    // the last message, which fetches from the server what B lacks locally
    // (a text announced to B as it died is on the server, not in B's store).
    void openChatAtReceiver()
    {
        const auto chats = bob_.core->chatsManager();
        for (qint64 chatId : chatsOf(bob_)) {
            const qint64 requestId = ++pageRequests_;
            QMetaObject::invokeMethod(chats.get(), [chats, chatId, requestId, this] {
                chats->requestChatMessagesFromMessageV5(requestId, chatId, CoreApi::RelativeMessageType::LastMessage,
                                                        0, 0, kCrashOpenPage,
                                                        ChatMessagesResultDelegateV4(&context_, [](const auto&) {}));
            });
        }
    }

    // Until B holds every text A kept.
    bool receiverHasAll() { return missingAtReceiver().isEmpty(); }

    // Until A's queue of posts, edits and removals (each an upload) the
    // kills left is gone: at a loaded machine's pace that takes longer than
    // any fixed wait, so the wait goes on while the queue shrinks, within
    // the run's time. Why it ended early, or nothing.
    QString senderQueueDrains(const QDeadlineTimer& runEnds)
    {
        const int first = queuedAtSender();
        int left = first;
        while (left > 0) {
            const qint64 remainingMs = runEnds.remainingTime();
            if (remainingMs <= 0)
                return QStringLiteral("%1 of A's queue of %2 left: the run's time ran out before it stopped shrinking")
                    .arg(left)
                    .arg(first);
            const int stepMs = int(qMin<qint64>(remainingMs, kCrashVerifyMs));
            int now = left;
            const bool shrank = deploymentWaitUntil([&] { return (now = queuedAtSender()) < left; }, stepMs);
            if (!shrank && stepMs == kCrashVerifyMs)
                return QStringLiteral("%1 of A's queue of %2 left: it stopped shrinking").arg(left).arg(first);
            left = qMin(left, now);
        }
        return left == 0 ? QString() : QStringLiteral("A's queue could not be read");
    }

    // The deployment answers no request to delete messages, so only the
    // uploads leave the queue.
    int queuedAtSender()
    {
        int count = -1;
        const auto container = alice_.core->cryptoContainer();
        invokeBlockingQueued(container.get(), [&] {
            QSqlQuery query(container->database());
            query.prepare(QStringLiteral("SELECT count(*) FROM CachedRequests WHERE tag = ?"));
            query.addBindValue(int(CachedPendingUpload));
            if (query.exec() && query.next())
                count = query.value(0).toInt();
        });
        return count;
    }

    // The texts A kept that B does not hold, with their delivery status at A.
    QStringList missingAtReceiver()
    {
        const QStringList atBob = textsOf(bob_, chatsOf(bob_));
        const QSet<QString> held(atBob.cbegin(), atBob.cend());
        QStringList missing;
        const auto chats = alice_.core->chatsManager();
        alice_.onCore([&] {
            for (qint64 id : chats->getChatMessagesIds(chat_, 0, kCrashPageSize).ids) {
                const QString text = chats->getMessageText(id).value;
                if (chats->getMessageMimeType(id).value == "com.zorvek.textmessage" && !held.contains(text))
                    missing << QStringLiteral("%1 (id %2, status %3)")
                                   .arg(text)
                                   .arg(id)
                                   .arg(chats->getMessageDeliveryStatus(id).value);
            }
        });
        return missing;
    }

    void fail(const QByteArray& what) { crashAppendLine(dir_ + QStringLiteral("/failures"), what); }

private:
    static QString integrityOf(E2eClient& client)
    {
        QString answer = QStringLiteral("not run");
        const auto container = client.core->cryptoContainer();
        invokeBlockingQueued(container.get(), [&] {
            QSqlQuery query(container->database());
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                answer = query.value(0).toString();
        });
        return answer;
    }

    static QList<qint64> chatsOf(E2eClient& client)
    {
        QList<qint64> ids;
        const auto chats = client.core->chatsManager();
        client.onCore([&] { ids = chats->getChatsList(); });
        return ids;
    }

    static QStringList textsOf(E2eClient& client, const QList<qint64>& chatIds)
    {
        QStringList texts;
        const auto chats = client.core->chatsManager();
        client.onCore([&] {
            for (qint64 chatId : chatIds) {
                for (qint64 id : chats->getChatMessagesIds(chatId, 0, kCrashPageSize).ids) {
                    if (chats->getMessageMimeType(id).value == "com.zorvek.textmessage")
                        texts << chats->getMessageText(id).value;
                }
            }
        });
        return texts;
    }

    QString dir_;
    E2eClient alice_{QStringLiteral("A"), QStringLiteral("alice"), QStringLiteral("alice's password")};
    E2eClient bob_{QStringLiteral("B"), QStringLiteral("bob"), QStringLiteral("bob's password")};
    qint64 chat_ = 0;
    qint64 pageRequests_ = 0;
    QObject context_;
};

// Run by the parent test in a child process only.
TEST(E2eCrashChildTest, RunsBothCoresOnTheirProfiles)
{
    const QString dir = qEnvironmentVariable(kCrashDirVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "the crash test's child process";
    // Before the parent's kill, with room for what follows the queue.
    const QDeadlineTimer drainEnds(kCrashRunMs - kCrashAfterDrainMs);
    const QByteArray mode = qgetenv("ZORVEK_CRASH_MODE");
    const QByteArray run = qgetenv("ZORVEK_CRASH_RUN");
    const bool changing = qgetenv("ZORVEK_CRASH_CHANGES") == "1";
    E2eCrashChild child(dir);
    child.pointAtParentDeployment();
    if (mode == "setup") {
        ASSERT_NO_FATAL_FAILURE(child.setUp());
        return;
    }
    ASSERT_NO_FATAL_FAILURE(child.restart());
    child.checkWhatWasKept(run, changing);
    child.journal();
    crashAppendLine(dir + QStringLiteral("/ready"), run);
    if (mode == "verify") {
        // Each fault also in the failures file: the parent shows it, and the
        // child's log goes with the test's folder.
        const auto expectNone = [&](const QString& fault) {
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
            if (!fault.isEmpty())
                child.fail(run + ' ' + fault.toUtf8());
        };
        expectNone(child.senderQueueDrains(drainEnds));
        child.openChatAtReceiver();
        if (!deploymentWaitUntil([&] { return child.receiverHasAll(); }, kCrashVerifyMs))
            expectNone(QStringLiteral("at A, not at B: ") + child.missingAtReceiver().join(QStringLiteral(", ")));
        if (changing && !deploymentWaitUntil([&] { return child.staleAtReceiver().isEmpty(); }, kCrashVerifyMs))
            expectNone(QStringLiteral("at B, not at A: ") + child.staleAtReceiver().join(QStringLiteral(", ")));
        child.checkWhatWasKept(run, changing);
        return;
    }
    child.sendBurst(run, crashSetting("ZORVEK_CRASH_BURST", 40));
    if (changing)
        child.changeEarlierTexts(run);
    // The parent kills the process in this wait.
    deploymentWaitUntil([] { return false; }, kCrashDeliveryMs);
    ADD_FAILURE() << "the child was not killed";
}

// --- the parent: the deployment, the kills and what the server holds ----------------------

class E2eCrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        trustLoopbackMessageService();
        ASSERT_TRUE(deployment_.start());
        deploymentPointClientAt(deployment_);
        for (const char* login : {"alice", "bob"})
            deployment_.addAccount(QString::fromLatin1(login), QString::fromLatin1(login) + QStringLiteral("'s password"));
        crashAppendLine(path("service-ca.pem"), LoopbackMessageService::trustedAuthority().certificatePem().trimmed());
        crashAppendLine(path("deployment-ca.pem"), deployment_.caPem().trimmed());
    }

    void TearDown() override
    {
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    QString path(const char* name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }

    // Starts a child run; with a kill delay, kills it that long after it is
    // ready, otherwise waits for its end. Whether the run went as asked.
    bool runChild(const QByteArray& mode, int run, int killAfterMs)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCrashDirVariable), dir_.path());
        environment.insert(QStringLiteral("ZORVEK_CRASH_MODE"), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("ZORVEK_CRASH_RUN"), QString::number(run));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setStandardOutputFile(dir_.path() + QStringLiteral("/child-%1.log").arg(run));
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=E2eCrashChildTest.*")});
        if (!child.waitForStarted())
            return false;
        const auto ended = [&child] { return child.state() == QProcess::NotRunning; };
        if (killAfterMs < 0) {
            if (!deploymentWaitUntil(ended, kCrashRunMs)) {
                crashAppendLine(path("failures"), QByteArray::number(run) + " not ended within "
                                                      + QByteArray::number(kCrashRunMs / 1000) + " s: killed");
                return false;
            }
            return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        }
        const QByteArray marker = QByteArray::number(run);
        const bool ready = deploymentWaitUntil(
            [&] { return ended() || crashReadLines(path("ready")).contains(marker); }, kCrashChildStartMs);
        if (!ready || ended())
            return false;
        QTest::qWait(killAfterMs);
        ::kill(pid_t(child.processId()), SIGKILL);
        return deploymentWaitUntil(ended) && child.exitStatus() == QProcess::CrashExit;
    }

    QTemporaryDir dir_;
    LoopbackDeployment deployment_;
};

TEST_F(E2eCrashTest, TextsOutliveKillsAtRandomMomentsWholeAndOnce)
{
    const int kills = crashSetting("ZORVEK_CRASH_KILLS", 5);
    std::mt19937 random(quint32(crashSetting("ZORVEK_CRASH_SEED", 93)));
    std::uniform_int_distribution<int> moment(0, kCrashLatestKillMs);

    ASSERT_TRUE(runChild("setup", 0, -1)) << "see " << path("child-0.log").toStdString();
    for (int run = 1; run <= kills; ++run) {
        ASSERT_TRUE(runChild("run", run, moment(random)))
            << "run " << run << ", see " << dir_.path().toStdString() << "/child-" << run << ".log";
    }
    const int last = kills + 1;
    EXPECT_TRUE(runChild("verify", last, -1)) << "see " << dir_.path().toStdString() << "/child-" << last << ".log";
    const QList<QByteArray> failures = crashReadLines(path("failures"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    QSet<qint64> onServer;
    for (const LoopbackMessageService::StoredMessage& stored : deployment_.messageService()->storedMessages())
        onServer.insert(stored.senderMessageId);
    const QList<QByteArray> sent = crashReadLines(path("sent"));
    EXPECT_FALSE(sent.isEmpty());
    for (const QByteArray& id : sent)
        EXPECT_TRUE(onServer.contains(id.toLongLong())) << "shown as sent, not on the server: " << id.toStdString();
    const QList<QByteArray> announced = crashReadLines(path("announced"));
    EXPECT_FALSE(announced.isEmpty());
    std::fprintf(stderr, "%d kills: %d texts shown as sent, %d announced, %d posts on the server\n", kills,
                 int(QSet<QByteArray>(sent.cbegin(), sent.cend()).size()), int(announced.size()),
                 int(deployment_.messageService()->storedMessages().size()));
    if (HasFailure())
        dir_.setAutoRemove(false);
}

}  // namespace
