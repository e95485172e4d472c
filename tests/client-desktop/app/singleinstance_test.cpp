#include <gmock/gmock.h>

#include "app/localpeer.h"
#include "app/singleinstance.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kInstanceWaitMs = 10000;

// The wire form, built here from its description: 32-bit big-endian length,
// then the UTF-8 bytes.
QByteArray instanceFrame(const QByteArray& payload, quint32 announcedLength)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(announcedLength, frame.data());
    return frame + payload;
}

QByteArray instanceFrame(const QByteArray& payload)
{
    return instanceFrame(payload, quint32(payload.size()));
}

mode_t socketModeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// The pid of a process that has ended, so that nothing runs under it.
void endedProcess(pid_t* pid)
{
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    *pid = gone;
}

// A lock file of this program on this host naming `pid`, which no start can
// break: the lock that guards the breaking is held already (as a full disk
// keeps it from being written).
void writeUnbreakableLock(const QString& lockPath, qint64 pid)
{
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
               + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();
    ASSERT_EQ(::mkdir(QFile::encodeName(lockPath + QStringLiteral(".rmlock")).constData(), 0700), 0);
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRuntimeDir_ = qgetenv("XDG_RUNTIME_DIR");
        hadRuntimeDir_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(profile_.isValid());
        id_ = QFileInfo(profile_.path()).canonicalFilePath();
    }

    void TearDown() override
    {
        if (hadRuntimeDir_)
            qputenv("XDG_RUNTIME_DIR", savedRuntimeDir_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Writes the bytes as a client would and waits until the primary has
    // answered or closed; returns what it answered.
    QByteArray deliver(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(LocalPeer::socketPathFor(id_));
        EXPECT_TRUE(socket.waitForConnected(kInstanceWaitMs)) << socket.errorString().toStdString();
        socket.write(bytes);
        socket.flush();
        return answerOf(socket);
    }

    // Waits until the primary has answered or closed the connection.
    static QByteArray answerOf(QLocalSocket& socket)
    {
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() != QLocalSocket::ConnectedState;
            },
            kInstanceWaitMs));
        return answer + socket.readAll();
    }

    QTemporaryDir profile_;
    QString id_;
    QByteArray savedRuntimeDir_;
    bool hadRuntimeDir_ = false;
};

TEST_F(SingleInstanceTest, OnlyTheExactActivationTextActivatesAndOnlyTheUrlPrefixIsRemoved)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);

    struct Case
    {
        const char* message;
        int activations;
        QStringList urls;
    };
    const Case cases[] = {
        {"request-activate", 1, {}},
        {"Request-Activate", 0, {}},
        {"request-activate ", 0, {}},
        {"request-activatex", 0, {}},
        {"request-open-url:", 0, {QString()}},
        {"request-open-url:a b:c", 0, {QStringLiteral("a b:c")}},
        {"request-open-url:request-open-url:x", 0, {QStringLiteral("request-open-url:x")}},
        {"request-open-url:zorvek://chat?id=1 ", 0, {QStringLiteral("zorvek://chat?id=1 ")}},
        {"Request-Open-Url:x", 0, {}},
        {"request-open-url", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        activations.clear();
        urls.clear();
        EXPECT_EQ(deliver(instanceFrame(c.message)), QByteArray(1, LocalPeer::kAck)) << c.message;
        EXPECT_EQ(activations.count(), c.activations) << c.message;
        QStringList received;
        for (const QList<QVariant>& signal : urls)
            received << signal.at(0).toString();
        EXPECT_EQ(received, c.urls) << c.message;
    }
}

TEST_F(SingleInstanceTest, NonAsciiUrlArrivesUnchanged)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);
    const QString url = QStringLiteral("zorvek://чат/ü?x=1&y=2");
    EXPECT_EQ(deliver(instanceFrame(("request-open-url:" + url).toUtf8())), QByteArray(1, LocalPeer::kAck));
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls.at(0).at(0).toString(), url);
}

TEST_F(SingleInstanceTest, TheLogNamesKindAndLengthButNeverTheUrl)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    LogCapture log("app.singleInstance", QtWarningMsg);
    const QByteArray url = "zorvek://join?token=SECRET42";
    deliver(instanceFrame("request-open-url:" + url));
    deliver(instanceFrame("unknown SECRET43"));
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_THAT(all.toStdString(), ::testing::HasSubstr(QByteArray::number(url.size()).toStdString()));
    EXPECT_THAT(all.toStdString(), ::testing::Not(::testing::HasSubstr("SECRET")));
    EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(SingleInstanceTest, MessagesUpToTheLimitArriveAndLongerOrMalformedOnesAreDroppedUnanswered)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);
    const QByteArray prefix = "request-open-url:";
    const QByteArray fits = prefix + QByteArray(8192 - prefix.size(), 'u');
    const QByteArray tooLong = prefix + QByteArray(8193 - prefix.size(), 'u');

    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool delivered;
    };
    const Case cases[] = {
        {"8192 bytes", instanceFrame(fits), true},
        {"8193 bytes", instanceFrame(tooLong), false},
        {"length announced over the limit", instanceFrame(prefix, 0xffffffffu), false},
        {"more bytes than announced", instanceFrame(prefix + "a") + "b", false},
        {"invalid UTF-8", instanceFrame(prefix + "\xc3\x28"), false},
    };
    for (const Case& c : cases) {
        urls.clear();
        const QByteArray answer = deliver(c.bytes);
        EXPECT_EQ(answer, c.delivered ? QByteArray(1, LocalPeer::kAck) : QByteArray()) << c.name;
        EXPECT_EQ(urls.count(), c.delivered ? 1 : 0) << c.name;
    }
    // The sender refuses what the primary would drop.
    LocalPeer sender(id_);
    EXPECT_FALSE(sender.sendMessage(QString::fromLatin1(tooLong), 100));
}

TEST_F(SingleInstanceTest, SilentOrUnfinishedClientIsDroppedAfterTheReadTimeOut)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    primary.setReadTimeout(200);
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\0\0", 2), instanceFrame("request-open-url:abc", 40)}) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(deliver(bytes), QByteArray());
        EXPECT_GE(timer.elapsed(), 150);
    }
    EXPECT_EQ(urls.count(), 0);
}

TEST_F(SingleInstanceTest, SecondInstanceOnTheProfileIsNotPrimaryAndItsSendsArriveInOrder)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);

    // The sender blocks for its answer, so it runs beside the primary's loop.
    std::atomic<int> delivered{0};
    std::atomic<bool> secondaryWasPrimary{true};
    std::atomic<bool> done{false};
    std::thread secondary([&] {
        SingleInstance instance(id_);
        secondaryWasPrimary = instance.isPrimary();
        delivered += instance.requestOpenUrl(QStringLiteral("first")) ? 1 : 0;
        delivered += instance.requestOpenUrl(QStringLiteral("second")) ? 1 : 0;
        delivered += instance.requestActivation() ? 1 : 0;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kInstanceWaitMs));
    secondary.join();
    EXPECT_EQ(activations.count(), 1);
    EXPECT_FALSE(secondaryWasPrimary);
    EXPECT_EQ(delivered, 3);
    ASSERT_EQ(urls.count(), 2);
    EXPECT_EQ(urls.at(0).at(0).toString(), "first");
    EXPECT_EQ(urls.at(1).at(0).toString(), "second");
}

TEST_F(SingleInstanceTest, TheSenderIsAnsweredBeforeThePrimaryActsOnTheMessage)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    std::atomic<int> answered{-1};
    // The primary's handling takes longer than the sender may wait.
    QObject::connect(&primary, &SingleInstance::activationRequested, [&] {
        QElapsedTimer timer;
        timer.start();
        while (answered.load() < 0 && timer.elapsed() < kInstanceWaitMs)
            std::this_thread::yield();
    });
    std::thread secondary([&] {
        SingleInstance instance(id_);
        answered = instance.requestActivation() ? 1 : 0;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load() >= 0; }, kInstanceWaitMs));
    secondary.join();
    EXPECT_EQ(answered.load(), 1);
}

// The client's shutdown still handles events after its event loop has ended,
// and opens no link then: a message finished then is not taken.
TEST_F(SingleInstanceTest, AMessageFinishedAfterTheEventLoopEndedIsNotAnswered)
{
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    QSignalSpy urls(&primary, &SingleInstance::openUrlRequested);
    const QByteArray frame = instanceFrame("request-open-url:zorvek://chat?id=7");
    QLocalSocket late;
    late.connectToServer(LocalPeer::socketPathFor(id_));
    ASSERT_TRUE(late.waitForConnected(kInstanceWaitMs));
    late.write(frame.left(6));
    late.flush();
    // Accepted in order: once this one is answered, the late one is taken in.
    ASSERT_EQ(deliver(instanceFrame("request-activate")), QByteArray(1, LocalPeer::kAck));

    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    late.write(frame.mid(6));
    late.flush();
    EXPECT_EQ(answerOf(late), QByteArray());
    EXPECT_EQ(urls.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(LocalPeer::socketPathFor(id_)));
}

TEST_F(SingleInstanceTest, WithoutPrimaryAnswerEachSendGivesUpAfterItsTime)
{
    // A lock held but nobody listening, and a primary that never runs its loop.
    for (bool listening : {false, true}) {
        QTemporaryDir profile;
        const QString id = QFileInfo(profile.path()).canonicalFilePath();
        QLockFile lock(LocalPeer::lockFilePathFor(id));
        std::unique_ptr<SingleInstance> primary;
        if (listening) {
            primary = std::make_unique<SingleInstance>(id);
            ASSERT_TRUE(primary->isPrimary());
        } else {
            // As a primary leaves it between taking the lock and listening.
            ASSERT_TRUE(lock.tryLock(0));
            ASSERT_EQ(::mkdir(QFile::encodeName(id + "/instance").constData(), 0700), 0);
        }
        SingleInstance secondary(id);
        ASSERT_FALSE(secondary.isPrimary());
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(secondary.requestActivation()) << listening;
        EXPECT_FALSE(secondary.requestOpenUrl(QStringLiteral("x"))) << listening;
        EXPECT_GE(timer.elapsed(), 200) << listening;
        EXPECT_LT(timer.elapsed(), 2000) << listening;
    }
}

// The guard held by one that does not listen: a primary between the end of
// its event loop and its own end, or one that has just taken the guard and
// not yet listens. The guard is the profile's private socket directory, so a
// holder has made it; one made open to others (by an older build) is closed
// again. A start waits: it takes the holder's place once it has ended,
// forwards to it once it listens, or forwards once the wait has run out.
TEST_F(SingleInstanceTest, AStartWaitsForAGuardHolderThatDoesNotListen)
{
    constexpr int kShortWaitMs = 300;
    enum Holder { Ends, Listens, Neither };
    for (const bool openToOthers : {false, true}) {
        for (const Holder holder : {Ends, Listens, Neither}) {
            const std::string name = std::string(openToOthers ? "directory open to others" : "private directory")
                                     + (holder == Ends ? ", holder ends" : holder == Listens ? ", holder listens" : "");
            QTemporaryDir profile;
            const QString id = QFileInfo(profile.path()).canonicalFilePath();
            const QByteArray dir = QFile::encodeName(id + "/instance");
            ASSERT_EQ(::mkdir(dir.constData(), 0700), 0);
            if (openToOthers) {
                ASSERT_EQ(::chmod(dir.constData(), 0755), 0);
            }
            int held = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

            LogCapture log;
            std::atomic<int> client{-1};
            std::atomic<bool> listens{false};
            std::atomic<qint64> waitedMs{0};
            std::thread start([&] {
                LocalPeer peer(id);
                peer.setEndingPrimaryWait(holder == Neither ? kShortWaitMs : kInstanceWaitMs);
                QElapsedTimer timer;
                timer.start();
                const bool isClient = peer.isClient();
                waitedMs = timer.elapsed();
                QLocalSocket socket;
                socket.connectToServer(LocalPeer::socketPathFor(id));
                listens = socket.waitForConnected(kInstanceWaitMs);
                socket.abort();
                client = isClient ? 1 : 0;
            });
            const bool waiting = QTest::qWaitFor(
                [&] { return log.lines().join('\n').contains("waiting until it ends") || client.load() >= 0; },
                kInstanceWaitMs);
            EXPECT_TRUE(waiting && client.load() < 0) << name << ": did not wait";
            QLocalServer server;
            // As a primary listens: the socket comes into place listening, so
            // no start finds it bound but refusing.
            server.setSocketOptions(QLocalServer::UserAccessOption);
            if (holder == Ends) {
                ::close(held);
                held = -1;
            } else if (holder == Listens) {
                EXPECT_TRUE(server.listen(LocalPeer::socketPathFor(id))) << name << ": " << server.errorString().toStdString();
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return client.load() >= 0; }, kInstanceWaitMs)) << name;
            start.join();
            if (held >= 0)
                ::close(held);
            EXPECT_EQ(client.load(), holder == Ends ? 0 : 1) << name;
            EXPECT_EQ(listens.load(), holder != Neither) << name;
            if (holder == Neither) {
                EXPECT_GE(waitedMs.load(), kShortWaitMs) << name;
                EXPECT_LT(waitedMs.load(), kInstanceWaitMs) << name;
            }
        }
    }
}

// A primary whose socket cannot be bound (its path is longer than a local
// socket's name may be) runs on without listening. A later start is its
// secondary at once, as of a primary that does not answer, instead of
// waiting as for one that is ending; each send gives up after its own time.
TEST_F(SingleInstanceTest, AStartForwardsAtOnceToAPrimaryThatCouldNotListen)
{
    const QString id = id_ + QLatin1Char('/') + QString(100, QLatin1Char('p'));
    ASSERT_TRUE(QDir().mkpath(id));
    LocalPeer primary(id);
    ASSERT_FALSE(primary.isClient());
    // More than a local socket's address holds (107 bytes here).
    ASSERT_GT(QFile::encodeName(LocalPeer::socketPathFor(id)).size(), 107);

    LogCapture log;
    LocalPeer later(id);
    later.setEndingPrimaryWait(kInstanceWaitMs);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(later.isClient());
    EXPECT_LT(timer.elapsed(), kInstanceWaitMs / 2);
    EXPECT_FALSE(log.lines().join('\n').contains("waiting until it ends"));
    timer.restart();
    EXPECT_FALSE(later.sendMessage(QStringLiteral("request-activate"), 100));
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(later.followEndedPrimary(), LocalPeer::Succession::PrimaryRuns);
}

// Leaves a socket file at the path that nobody listens on, as a killed
// listener does.
void leaveDeadSocket(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// Two starts of one ended primary: the first to follow it takes its place,
// and the other, whose send failed against what the old primary left, must
// send to that new primary rather than take it for the one that failed it,
// whatever the old one left in the socket's place.
TEST_F(SingleInstanceTest, AStartWhoseSendFailedSendsToTheStartThatTookTheEndedPrimarysPlace)
{
    enum Left { Nothing, ItsSocket, ItsPlaceholder };
    for (const Left left : {Nothing, ItsSocket, ItsPlaceholder}) {
        const char* name = left == Nothing ? "ended" : left == ItsSocket ? "killed" : "killed, could not listen";
        QTemporaryDir profile;
        const QString id = QFileInfo(profile.path()).canonicalFilePath();
        auto old = std::make_unique<LocalPeer>(id);
        ASSERT_FALSE(old->isClient()) << name;
        LocalPeer slower(id);
        ASSERT_TRUE(slower.isClient()) << name;
        old.reset();
        const QString path = LocalPeer::socketPathFor(id);
        if (left == ItsSocket) {
            ASSERT_NO_FATAL_FAILURE(leaveDeadSocket(path));
        } else if (left == ItsPlaceholder) {
            QFile placeholder(path);
            ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly)) << name;
        }
        EXPECT_FALSE(slower.sendMessage(QStringLiteral("request-open-url:lost?"), 100)) << name;

        LocalPeer faster(id);
        ASSERT_FALSE(faster.isClient()) << name;
        QSignalSpy received(&faster, &LocalPeer::messageReceived);
        std::atomic<int> succession{-1};
        std::atomic<int> delivered{-1};
        std::thread follow([&] {
            const LocalPeer::Succession next = slower.followEndedPrimary();
            succession = int(next);
            delivered = next == LocalPeer::Succession::AnotherIsPrimary
                            && slower.sendMessage(QStringLiteral("request-open-url:kept"), 1000);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.load() >= 0; }, kInstanceWaitMs)) << name;
        follow.join();
        EXPECT_EQ(succession.load(), int(LocalPeer::Succession::AnotherIsPrimary)) << name;
        EXPECT_EQ(delivered.load(), 1) << name;
        ASSERT_EQ(received.count(), 1) << name;
        EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("request-open-url:kept")) << name;
    }
}

// What a primary that could not listen leaves in its socket's place when it
// is killed keeps neither the next primary from listening nor its clients
// from reaching it.
TEST_F(SingleInstanceTest, APlaceholderLeftInTheSocketsPlaceIsReplacedByTheNextPrimarysSocket)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(id_ + "/instance").constData(), 0700), 0);
    QFile left(LocalPeer::socketPathFor(id_));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    SingleInstance primary(id_);
    ASSERT_TRUE(primary.isPrimary());
    EXPECT_TRUE(S_ISSOCK(socketModeOf(LocalPeer::socketPathFor(id_))));
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    std::atomic<int> answered{-1};
    std::thread secondary([&] {
        SingleInstance instance(id_);
        answered = !instance.isPrimary() && instance.requestActivation() ? 1 : 0;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load() >= 0; }, kInstanceWaitMs));
    secondary.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(activations.count(), 1);
}

// The lock of a process that is gone, which this one cannot break (on a full
// disk the lock that guards the breaking cannot be written): no instance
// runs, so this one is the primary and listens, not a secondary that ends
// without a word while the client never starts. An instance that listens
// still makes it a secondary.
TEST_F(SingleInstanceTest, ADeadInstancesLockThatCannotBeBrokenLeavesThisOneThePrimary)
{
    pid_t gone = 0;
    ASSERT_NO_FATAL_FAILURE(endedProcess(&gone));
    for (const bool listening : {false, true}) {
        QTemporaryDir profile;
        const QString id = QFileInfo(profile.path()).canonicalFilePath();
        const QString lockPath = LocalPeer::lockFilePathFor(id);
        ASSERT_NO_FATAL_FAILURE(writeUnbreakableLock(lockPath, gone));
        std::unique_ptr<LocalPeer> other;
        if (listening) {
            // One that could not take the lock either, and listens.
            other = std::make_unique<LocalPeer>(id);
            ASSERT_FALSE(other->isClient());
        }
        LocalPeer peer(id);
        EXPECT_EQ(peer.isClient(), listening) << listening;
        if (!listening) {
            QLocalSocket socket;
            socket.connectToServer(LocalPeer::socketPathFor(id));
            EXPECT_TRUE(socket.waitForConnected(kInstanceWaitMs)) << "not listening";
        }
    }
}

// A lock file that says nothing true of a running instance, which this start
// cannot break (on a full disk the lock that guards the breaking cannot be
// written): the start is the primary and listens. While it runs, every later
// start is a secondary, also once the lock could be broken again or when it
// found no directory for its socket; once it ends, the next one is primary.
TEST_F(SingleInstanceTest, WhateverTheLockFileSaysOnlyOnePrimaryRunsOnAProfile)
{
    pid_t gone = 0;
    ASSERT_NO_FATAL_FAILURE(endedProcess(&gone));
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    auto info = [&](qint64 pid, const QByteArray& application, const QByteArray& onHost) {
        return QByteArray::number(pid) + '\n' + application + '\n' + onHost + '\n';
    };
    struct Case
    {
        const char* name;
        QByteArray lockBytes;
        bool noSocketDirectory;
        bool spaceReturns;  // the lock can be broken once the first runs
    };
    const Case cases[] = {
        {"a dead one's, space returns", info(gone, app, host), false, true},
        {"a dead one's, no socket directory", info(gone, app, host), true, false},
        {"this very pid (reused)", info(::getpid(), app, host), false, false},
        {"pid 1, another program", info(1, "init", host), false, false},
        {"another host", info(gone, app, "elsewhere.invalid"), false, true},
        {"empty (killed while writing it)", QByteArray(), false, false},
        {"unreadable", QByteArray("\xff\xfe garbage"), false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir profile;
        const QString id = QFileInfo(profile.path()).canonicalFilePath();
        const QString lockPath = LocalPeer::lockFilePathFor(id);
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(c.lockBytes);
        lock.close();
        const QByteArray breaking = QFile::encodeName(lockPath + QStringLiteral(".rmlock"));
        ASSERT_EQ(::mkdir(breaking.constData(), 0700), 0);
        if (c.noSocketDirectory) {
            QFile blocker(id + QStringLiteral("/instance"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }

        auto first = std::make_unique<LocalPeer>(id);
        EXPECT_FALSE(first->isClient()) << c.name;
        if (!c.noSocketDirectory) {
            QLocalSocket socket;
            socket.connectToServer(LocalPeer::socketPathFor(id));
            EXPECT_TRUE(socket.waitForConnected(kInstanceWaitMs)) << c.name << ": not listening";
        }
        if (c.spaceReturns) {
            ASSERT_EQ(::rmdir(breaking.constData()), 0);
        }
        for (int later = 0; later < 2; ++later) {
            EXPECT_TRUE(LocalPeer(id).isClient()) << c.name << " start " << later + 2;
        }

        first.reset();
        EXPECT_FALSE(LocalPeer(id).isClient()) << c.name << ": after the first ended";
    }
}

// Starts at the same moment on a profile whose lock cannot be written (a dead
// one's, which a full disk keeps from being broken): one primary.
TEST_F(SingleInstanceTest, StartsAtOnceOnALockThatCannotBeWrittenGiveOnePrimary)
{
    pid_t gone = 0;
    ASSERT_NO_FATAL_FAILURE(endedProcess(&gone));
    const QString lockPath = LocalPeer::lockFilePathFor(id_);
    ASSERT_NO_FATAL_FAILURE(writeUnbreakableLock(lockPath, gone));

    constexpr int kStarts = 4;
    std::atomic<int> ready{0};
    std::atomic<int> decided{0};
    std::atomic<int> primaries{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&] {
            LocalPeer peer(id_);
            ++ready;
            while (ready.load() < kStarts) {
            }
            if (!peer.isClient())
                ++primaries;
            ++decided;
            // Each keeps what it took until all have decided.
            while (!done.load())
                QThread::msleep(1);
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return decided.load() == kStarts; }, kInstanceWaitMs));
    done = true;
    for (std::thread& start : starts)
        start.join();
    EXPECT_EQ(primaries.load(), 1);
}

// A primary of a build before the guard holds only the lock file: a start
// is its secondary, and keeps nothing of the instance's while it lives, so
// once that primary ended the next start is the primary, not a secondary of
// none.
TEST_F(SingleInstanceTest, ASecondaryOfALockFileHolderKeepsNoGuardFromTheNextStart)
{
    auto older = std::make_unique<QLockFile>(LocalPeer::lockFilePathFor(id_));
    ASSERT_TRUE(older->tryLock(0));
    LocalPeer secondary(id_);
    ASSERT_TRUE(secondary.isClient());
    older.reset();
    LocalPeer next(id_);
    EXPECT_FALSE(next.isClient());
    EXPECT_TRUE(LocalPeer(id_).isClient());
}

TEST_F(SingleInstanceTest, SocketAndItsDirectoryAdmitOnlyTheOwner)
{
    QTemporaryDir runtime;
    struct Case
    {
        const char* name;
        int runtimeMode;  // -1: XDG_RUNTIME_DIR unset
        bool inRuntimeDir;
    };
    const Case cases[] = {
        {"no runtime directory", -1, false},
        {"private runtime directory", 0700, true},
        {"runtime directory open to others", 0755, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir profile;
        const QString id = QFileInfo(profile.path()).canonicalFilePath();
        if (c.runtimeMode < 0) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            ::chmod(QFile::encodeName(runtime.path()).constData(), mode_t(c.runtimeMode));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        }
        SingleInstance primary(id);
        ASSERT_TRUE(primary.isPrimary()) << c.name;
        const QString socket = LocalPeer::socketPathFor(id);
        const QString dir = QFileInfo(socket).path();
        EXPECT_EQ(dir, c.inRuntimeDir ? runtime.path() : id + "/instance") << c.name;
        EXPECT_TRUE(S_ISSOCK(socketModeOf(socket))) << c.name;
        EXPECT_EQ(socketModeOf(socket) & 077, 0u) << c.name;
        EXPECT_EQ(socketModeOf(dir) & 077, 0u) << c.name;
        EXPECT_EQ(socketModeOf(dir) & 0700, 0700u) << c.name;
    }
}

TEST_F(SingleInstanceTest, AnotherUserCannotConnect)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    for (bool runtimeDir : {false, true}) {
        QTemporaryDir runtime;
        if (runtimeDir)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // World-readable profile, as a home directory often is: only the
        // socket's own directory and mode keep the other user out.
        ::chmod(QFile::encodeName(profile_.path()).constData(), 0755);
        SingleInstance primary(id_);
        ASSERT_TRUE(primary.isPrimary());
        const QByteArray path = QFile::encodeName(LocalPeer::socketPathFor(id_));

        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
            const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            ::_exit(rc == 0 ? 0 : (errno == EACCES ? 1 : 2));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "runtime dir " << runtimeDir;
        qunsetenv("XDG_RUNTIME_DIR");
    }
}

// Whatever another user can open he can lock: a profile readable by others,
// as a home directory often is, must not let him keep every start from
// being the primary (or make it wait for an ending primary that is none).
TEST_F(SingleInstanceTest, AnotherUserLockingTheProfileKeepsNoStartFromBeingThePrimary)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ::chmod(QFile::encodeName(profile_.path()).constData(), 0755);
    const QByteArray profile = QFile::encodeName(id_);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(release[1]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // Everything of the profile it can open.
        std::vector<int> held;
        for (const QByteArray& path : {profile, profile + "/instance", profile + "/instance.lock"}) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                held.push_back(fd);
        }
        (void)::write(ready[1], held.empty() ? "n" : "y", 1);
        char byte = 0;
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y') << "the other user could lock nothing: the test shows nothing";

    LocalPeer peer(id_);
    peer.setEndingPrimaryWait(300);
    EXPECT_FALSE(peer.isClient());
    QLocalSocket socket;
    socket.connectToServer(LocalPeer::socketPathFor(id_));
    EXPECT_TRUE(socket.waitForConnected(kInstanceWaitMs)) << "not listening";
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(SingleInstanceTest, NothingIsSentToASocketThatAnotherUserListensOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // The socket's place, private to this user, taken by a listener of
    // another user (bound while it could, then listening as that user).
    const QString dir = id_ + "/instance";
    ASSERT_EQ(::mkdir(QFile::encodeName(dir).constData(), 0700), 0);
    const QByteArray path = QFile::encodeName(LocalPeer::socketPathFor(id_));
    ASSERT_FALSE(path.isEmpty());
    QLockFile lock(LocalPeer::lockFilePathFor(id_));
    ASSERT_TRUE(lock.tryLock(0));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::setgid(65534) != 0
            || ::setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ::_exit(100);
        (void)::write(ready[1], "r", 1);
        const int connection = ::accept(fd, nullptr, nullptr);
        timeval limit{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char buffer[64];
        const ssize_t got = ::read(connection, buffer, sizeof(buffer));
        if (got > 0)
            (void)::write(connection, &LocalPeer::kAck, 1);
        ::_exit(got > 0 ? 1 : 0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    SingleInstance secondary(id_);
    ASSERT_FALSE(secondary.isPrimary());
    EXPECT_FALSE(secondary.requestOpenUrl(QStringLiteral("zorvek://secret")));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener received bytes";
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
