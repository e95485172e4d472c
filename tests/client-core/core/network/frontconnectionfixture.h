/*
 * Runs a front connection against a loopback server and records what it emits, so that tests can
 * wait for events and check their order and times. A test starts the server first, because the
 * connection is directed to its host and port through the environment, then creates the connection
 * and connects it; startLoggedIn does all of this. Signal handlers append texts to one list on the
 * emitting thread while the test thread reads it, so each access takes the same mutex. Work on the
 * connection itself is passed to its own thread, and TearDown destroys the connection before the
 * network manager it uses.
 */
#pragma once

#include "frontaccountsignals.h"

#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/frontendconnection.h"
#include "frontchatsignalrecorder.h"
#include "core/network/frontpayloadsplitter.h"
#include "core/network/networkmanager.h"
#include "core/network/serverendpoint.h"
#include "core/storages/settings.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/loopbackfrontserver.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <mutex>

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the global
// namespace, where QString is declared. Failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

// Reaches states directly and feeds packets from any device.
class FrontTestableConnection : public FrontendConnection
{
public:
    using FrontendConnection::FrontendConnection;
    using FrontendConnection::commandTable;
    using FrontendConnection::publishStates;
    using FrontendConnection::readPackets;
    // Returns -1 without a socket, which keeps that case apart from a socket with nothing to read.
    // Like the two methods below, it touches the socket directly, so call it on the connection's
    // thread, for example through onConnection.
    qint64 socketBytesAvailable() const { return socket() ? socket()->bytesAvailable() : -1; }
    // A missing socket counts as unconnected; idleWithNothingScheduled relies on this for a
    // connection that holds no socket.
    bool socketUnconnected() const { return !socket() || socket()->state() == QAbstractSocket::UnconnectedState; }
    QVariant socketOption(QAbstractSocket::SocketOption option) const
    {
        // Without a socket the result is an invalid QVariant, which differs from an option whose
        // value is 0.
        return socket() ? socket()->socketOption(option) : QVariant();
    }
};

// The bound is generous: a loaded machine or a sanitizer build may take long,
// and a met condition ends the wait at once.
inline bool frontWaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is tested before the time, so one that comes true during the last pause
        // still succeeds, and one that is already true returns without waiting.
        if (timer.elapsed() > timeoutMs)
            return false;
        // The pause runs the test thread's event loop, so events queued to that thread are
        // delivered between checks. A plain sleep would hold them back.
        QTest::qWait(2);
    }
    return true;
}

// One recorded signal. Its index in the fixture's list is its place in the order of recording.
struct FrontEvent
{
    QString what;
    qint64 atMs;  // on the process's monotonic clock, when the connection emitted it
};

// Only differences between two such values have a meaning; they are not wall-clock times. For two
// events at 1200 and 1500, 300 ms passed between them.
inline qint64 frontMonotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

// Lower case and without a prefix, the same form the chat recorder uses, so 26 is "1a" in both.
inline QString frontHex(quint64 value)
{
    return QString::number(value, 16);
}

// What the client wrote to the peer but its keep-alives, which its timer sends
// at any moment.
inline QList<FrontPeerPacket> frontRequestsReceived(const FrontPeerSession* session)
{
    // A null session gives an empty list, so a test may ask before the peer has accepted anyone.
    QList<FrontPeerPacket> found;
    if (!session)
        return found;
    for (const FrontPeerPacket& packet : session->received()) {
        if (packet.command != 0x0815)
            found << packet;
    }
    return found;
}

// A front connection on the core's server thread against the loopback front
// peer, with every signal it emits recorded in order.
class FrontConnectionFixture : public ::testing::Test
{
protected:
    // Must run before the connection is made and connected: the host, port and certificate exist
    // only once the server has started. A failed ASSERT leaves only this method, not the test that
    // called it.
    void startServer(const LoopbackFrontServer::Options& options = LoopbackFrontServer::Options())
    {
        ASSERT_TRUE(server_->start(options));
        setPinnedCaCertificateForTesting(server_->trustedCaPem());
        qputenv("ZORVEK_TEST_FORCE_TEST_SERVERS", server_->host().toUtf8());
        qputenv("ZORVEK_TEST_FORCE_TEST_PORT", QByteArray::number(server_->port()));
    }

    // The signals are recorded on the connection's thread as they are emitted,
    // so that a busy test thread does not shift their times.
    void createConnection()
    {
        platform_ = std::make_shared<TestPlatform>();
        // The manager and the dispatcher share the core thread, while the connection gets the
        // server thread, so its signals are emitted away from the test's thread.
        auto coreThread = pool_.getThread(CoreThreadPool::CoreExecutionThread);
        dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(coreThread);
        manager_ = std::make_shared<NetworkManager>(coreThread, platform_);
        connection_ = std::make_shared<FrontTestableConnection>(pool_.getThread(CoreThreadPool::ServerConnectionThread),
                                                                manager_, dispatcher_, settings_);
        // Reads timings_ as it is now, so a test that wants other intervals changes the member
        // before calling createConnection.
        connection_->setTimings(timings_);
        // The short request timeouts apply only without settings. A test that supplies settings_
        // gets the connection's own timeouts.
        if (!settings_)
            connection_->setRequestTimeouts(timeouts_);
        // Handlers are attached before either initialize call, so signals emitted during start-up
        // are recorded too. The manager is initialized before the connection that was given it.
        recordSignals(connection_.get());
        ASSERT_TRUE(manager_->initialize());
        ASSERT_TRUE(connection_->initialize());
    }

    // Every signal of the connection as a short text, in emission order.
    void recordSignals(FrontendConnection* c)
    {
        QObject::connect(c, &FrontendConnectionInterface::callbackStateChanged, &receiver_,
                         [this](FrontendConnectionInterface::FrontendConnectionState s) { note("state:" + QString::number(s)); },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, &receiver_,
                         [this](FrontendConnectionInterface::ConnectionState s) { note("conn:" + QString::number(s)); },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackFirewallWarning, &receiver_,
                         [this] { note("firewall"); }, Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackOnlineStatusChanged, &receiver_,
                         [this](int s) { note("online:" + QString::number(s)); }, Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackLoginError, &receiver_,
                         [this](quint64 result, const QByteArray& extra) {
                             // Only the presence of extra data is recorded, not its content:
                             // result 26 gives "loginError:1a", or "loginError:1a:extra" when the
                             // data is not empty.
                             note("loginError:" + frontHex(result) + (extra.isEmpty() ? "" : ":extra"));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackSmapiAccessTokenRecieved, &receiver_,
                         [this](const QByteArray& token) { note("token:" + QString::fromUtf8(token)); },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackNeedRepeatAuthorization, &receiver_,
                         [this](int reason) { note("repeatAuthorization:" + QString::number(reason)); },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackClientVersionNotSupported, &receiver_,
                         [this] { note("versionNotSupported"); }, Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackDeviceDeletedByUser, &receiver_,
                         [this] { note("deviceDeleted"); }, Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackContinueSessionResult, &receiver_,
                         [this](quint64 opaque, quint64 result, int state) {
                             note("continue:" + frontHex(opaque) + ":" + frontHex(result) + ":" + QString::number(state));
                         },
                         Qt::DirectConnection);
        recordMessageSignals(c);
        recordFrontAccountSignals(c, &receiver_, [this](const QString& what) { note(what); });
        frontRecordChatSignals(c, &receiver_, [this](const QString& what) { note(what); });
    }
    // Message notifications and read pointers, by their main values.
    void recordMessageSignals(FrontendConnection* c)
    {
        // Makes the handler for signals with just an opaque and a result. It keeps the name as a
        // pointer, so pass a string literal.
        const auto result = [this](const char* name) {
            return [this, name](quint64 opaque, quint64 r) { note(QString(name) + ":" + frontHex(opaque) + ":" + frontHex(r)); };
        };
        QObject::connect(c, &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult, &receiver_,
                         result("lastReadPtr"), Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult, &receiver_,
                         result("horizons"), Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice,
                         &receiver_, result("lastReadService"), Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult, &receiver_,
                         result("nonSecret"), Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackDeleteMessagesResult, &receiver_,
                         result("deleted"), Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult, &receiver_,
                         [this](quint64 opaque, quint64 r, qint64 count) {
                             note("unread:" + frontHex(opaque) + ":" + frontHex(r) + ":" + QString::number(count));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetChatsWithUnreadServiceMessageForDeviceResult,
                         &receiver_,
                         [this](quint64 opaque, quint64 r, const QList<qint64>& ids) {
                             // Only the number of ids is kept; a test that needs the ids
                             // themselves must connect to the signal on its own.
                             note("serviceChats:" + frontHex(opaque) + ":" + frontHex(r) + ":" + QString::number(ids.size()));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetModifiedChatsInfoV4Result, &receiver_,
                         [this](quint64 opaque, quint64 r, const std::optional<QList<Messenger::ChatUserInfoData>>& chats) {
                             // An absent list is recorded as "none" and an empty one as "0", so
                             // the two cases stay distinct.
                             note("modifiedV4:" + frontHex(opaque) + ":" + frontHex(r) + ":"
                                  + (chats ? QString::number(chats->size()) : QStringLiteral("none")));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackGetModifiedChatsInfoV6Result, &receiver_,
                         [this](quint64 opaque, quint64 r, const QList<ModifiedChatsInfoV6Item>& items) {
                             note("modifiedV6:" + frontHex(opaque) + ":" + frontHex(r) + ":" + QString::number(items.size()));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackChatMessageNotification, &receiver_,
                         [this](qint64 chatId, const GetChatMessagesRawResult::MessageData& message) {
                             note("message:" + QString::number(chatId) + ":" + QString::number(message.messageId));
                         },
                         Qt::DirectConnection);
        QObject::connect(c, &FrontendConnectionInterface::callbackChatReadPtrNotification, &receiver_,
                         [this](const ReadPointerData& data) { note("readPtr:" + QString::number(data.chatIdOnServer)); },
                         Qt::DirectConnection);
    }
    // The recorded events that start with prefix.
    QStringList eventsStartingWith(const QString& prefix)
    {
        // The matches are copied under the lock, so the caller can go through them while new
        // events arrive. An empty prefix matches every event.
        std::lock_guard<std::mutex> lock(eventsMutex_);
        QStringList found;
        for (const FrontEvent& event : events_) {
            if (event.what.startsWith(prefix))
                found << event.what;
        }
        return found;
    }

    void TearDown() override
    {
        // The check lets a test end without ever creating a connection, or after releasing it
        // itself as the fuzz test does with its connection, which has no thread of its own.
        if (connection_) {
            connection_->deInitialize();
            // The pointer is released on the connection's own thread, because its timers and
            // socket must not be destroyed from another one. This step waits until it is done, so
            // the manager is taken down only afterwards.
            invokeBlockingQueued(connection_.get(), [this] { connection_.reset(); });
        }
        if (manager_) {
            manager_->deInitialize();
            invokeBlockingQueued(manager_.get(), [this] { manager_.reset(); });
        }
        // Environment variables belong to the process, so without this a later test would be
        // directed to a server that is gone.
        qunsetenv("ZORVEK_TEST_FORCE_TEST_SERVERS");
        qunsetenv("ZORVEK_TEST_FORCE_TEST_PORT");
    }

    // Runs on whichever thread emits. The time is taken while the lock is held, so times never
    // decrease along the list.
    void note(const QString& what)
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.append({what, frontMonotonicMs()});
    }
    int eventCount()
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        return events_.size();
    }
    // Returns a copy. An index out of range, including the -1 from indexOf, gives an event with an
    // empty text instead of failing, so check the index first.
    FrontEvent eventAt(int index)
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        return events_.value(index);
    }
    // Indexes and counts taken earlier no longer fit the list after this; take a new eventCount as
    // the starting point.
    void clearEvents()
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.clear();
    }

    // Runs of equal texts are folded into one: a, a, b, a gives a, b, a. Positions in the result
    // therefore do not match the indexes that indexOf and eventAt use.
    QStringList eventNames(int from = 0)
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        QStringList names;
        for (int i = from; i < events_.size(); ++i) {
            if (names.isEmpty() || names.last() != events_[i].what)
                names << events_[i].what;
        }
        return names;
    }
    // Compares the whole text, not a prefix, and returns the index in the full list even when from
    // is above 0. Passing the found index plus one finds the next occurrence.
    int indexOf(const QString& what, int from = 0)
    {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        for (int i = from; i < events_.size(); ++i) {
            if (events_[i].what == what)
                return i;
        }
        return -1;
    }
    // Disconnected with no attempt on its way: no socket activity, no connect
    // watchdog, no reconnect timer. Only a caller can start one from here, so
    // no attempt follows by itself.
    bool idleWithNothingScheduled()
    {
        // All conditions are read in one call on the connection's thread, so no slot of the
        // connection can run between them. Reading them one by one from the test could mix two
        // states.
        bool idle = false;
        onConnection([&] {
            idle = connection_->state() == FrontendConnection::Idle && connection_->socketUnconnected()
                && !connection_->hasWatchDog(FrontendConnection::ConnectWatchDogOpaque)
                && !connection_->isReconnectTimerActive();
        });
        return idle;
    }
    // Runs one send-buffer tick on the connection's thread, as the timer would.
    void sendBufferTick() { onConnection([this] { QMetaObject::invokeMethod(connection_.get(), "onCheckSendBufferTimerTimeout"); }); }

    // Waits until fn has run, which is why callers may capture locals by reference and read them
    // right after.
    template <typename F>
    void onConnection(F fn)
    {
        invokeBlockingQueued(connection_.get(), fn);
    }
    // Returns before the slot has run, so wait for its effect. The slot is looked up by name at
    // run time: renaming it still compiles, but the call then does nothing except log a warning.
    void post(const char* slot) { QMetaObject::invokeMethod(connection_.get(), slot, Qt::QueuedConnection); }

    // Waits for this attempt's own handshake on both ends: an earlier
    // session's state or peer session would let a test act on the connection
    // before it is encrypted, and the handshake's end then overwrites a state
    // the test published.
    void connectAndWaitForTls()
    {
        // The starting index and the earlier session are taken before the attempt is posted. Taken
        // later, they could already include this attempt's own events or session, and the waits
        // below would run into their timeout.
        const int from = eventCount();
        // Kept only to be compared with the new session's address, never to be read through.
        const FrontPeerSession* earlier = server_->peer()->lastSession();
        post("connectToServer");
        // The number is the state's enum value as recordSignals writes it, so renumbering the enum
        // changes the text to wait for. On failure, the recorded events are printed.
        ASSERT_TRUE(frontWaitUntil([&] { return indexOf("state:4", from) >= 0; })) << eventNames().join(' ').toStdString();
        ASSERT_TRUE(frontWaitUntil([&] {
            const FrontPeerSession* session = server_->peer()->lastSession();
            return session && session != earlier && session->isEncrypted();
        }));
    }

    void goLoggedIn()
    {
        // Only the states are published and nothing is sent to the peer, so no data that a real
        // login would bring is there.
        onConnection([this] { connection_->publishStates(FrontendConnection::LoggedIn, FrontendConnection::Online); });
    }
    // Connected to the peer and logged in by publishing the state (no login runs).
    void startLoggedIn()
    {
        // The order is fixed: the server supplies the address, the connection needs it, and the
        // state is published only once the handshake can no longer overwrite it.
        startServer();
        createConnection();
        connectAndWaitForTls();
        goLoggedIn();
    }

    // Read once, in createConnection; later changes have no effect on a connection that already
    // exists.
    FrontendTimings timings_ = fastTimings();
    static FrontendTimings fastTimings()
    {
        // All values are in milliseconds, and fields not set here keep their defaults. Several
        // waits fit well inside the 30 seconds of frontWaitUntil: a fast reconnect starts after
        // 300.
        FrontendTimings t;
        t.keepAliveIntervalMs = 150;
        t.sendBufferIntervalMs = 40;
        t.fastReconnectMs = 300;
        t.backgroundReconnectMs = 600;
        t.reconnectGuardMs = 2000;
        t.disconnectWaitMs = 2000;
        return t;
    }

    // Used only when settings_ is empty. Set it before createConnection.
    FrontRequestTimeouts timeouts_ = fastTimeouts();
    static FrontRequestTimeouts fastTimeouts()
    {
        FrontRequestTimeouts t;
        t.command = 5000;
        return t;
    }

    // Given to the connection's constructor when set.
    std::shared_ptr<zorvek::settings::Settings> settings_;
    // Built with the fixture, but it takes no connections until startServer.
    std::unique_ptr<LoopbackFrontServer> server_ = std::make_unique<LoopbackFrontServer>();
    // Declared before the objects that run on its threads. Members are destroyed in reverse order,
    // so the pool outlives them even when TearDown has not released them.
    CoreThreadPool pool_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_;
    std::shared_ptr<NetworkManager> manager_;
    std::shared_ptr<FrontTestableConnection> connection_;
    // Serves as the context object of the recording connections, whose direct handlers do not run
    // on its thread. Its destruction disconnects them.
    QObject receiver_;
    // Standard mutexes: the checker cannot see Qt's when they are contended.
    std::mutex eventsMutex_;
    // Read and written only with eventsMutex_ held, since the connection's thread appends while
    // the test reads.
    QList<FrontEvent> events_;
};
