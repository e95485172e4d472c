#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class QLocalServer;
class QLockFile;

// One running process per application identifier (a profile directory) and a
// private channel to it. The first process takes the instance lock in that
// directory and listens on a local socket only its own user can reach; later
// processes find the lock held and send it one message per connection.
//
// A delivery is one InstanceFrame; the listener answers with one
// acknowledgement byte (kAck) once it has the whole message and closes. A
// connection that sends more, announces more than the limit,
// sends invalid UTF-8, belongs to another user or stays silent past the read
// time-out is dropped without an answer.
//
// The socket lies in $XDG_RUNTIME_DIR when that directory is the user's own
// and closed to others, else in the "instance" directory of the profile,
// mode 0700; its name comes from SHA-256 of the identifier and the user id.
//
// The listener closes its socket as soon as the application's event loop
// ends, or is told to end, and acknowledges no message from then on: the
// rest of its shutdown opens none. A later start that finds
// the guard held and no socket waits until the holder listens (it is just
// starting) or ends (it was ending), and then takes its place, so a quick
// restart never ends silently while no client runs; so does a client whose
// primary closed its socket before it took the client's message. A primary
// that cannot bind its socket puts an empty file in its place, so later
// starts do not wait for it. Every start makes the socket's directory before
// it looks at the guard. The guard is released last, after the socket is
// gone, so only one process listens at a time and none removes another's
// socket.
class LocalPeer : public QObject
{
    Q_OBJECT

public:
    static constexpr char kAck = '\x01';
    static constexpr int kDefaultReadTimeoutMs = 2000;
    // Beyond the client's own shutdown: its file transfers alone may take 5 s.
    static constexpr int kDefaultEndingPrimaryWaitMs = 30000;

    explicit LocalPeer(const QString& applicationId, QObject* parent = nullptr);
    ~LocalPeer() override;

    // False once this process holds the instance guard (and the lock file,
    // when it can be written) and listens; true while another process holds
    // the guard, or a live process of an older build holds the lock file.
    // A holder that does not listen is waited for, up to the ending-primary
    // wait: true once it listens (or has marked that it cannot) or the wait
    // has run out, false once it has ended and this process took the guard.
    // The first call decides; later calls repeat the answer, which only
    // followEndedPrimary changes.
    bool isClient();

    enum class Succession { PrimaryRuns, ThisIsPrimary, AnotherIsPrimary };
    // For a client whose delivery failed. A primary whose socket is gone has
    // ended its event loop: this process waits for its end, as a start does,
    // and takes its place (ThisIsPrimary: it listens now), unless another
    // start took it first (AnotherIsPrimary: deliver there); so it does at
    // once when the primary has died. AnotherIsPrimary too when the socket's
    // place holds something else than the delivery found there. PrimaryRuns
    // while the primary listens, or runs unable to, or the wait ran out.
    Succession followEndedPrimary();

    // One delivery to the listening process within timeoutMs: connecting,
    // writing and waiting for the acknowledgement share the time. Not
    // repeated; true only when the acknowledgement came.
    bool sendMessage(const QString& message, int timeoutMs);

    // How long a connection may take to deliver its whole message.
    void setReadTimeout(int milliseconds);
    // How long a start waits for a guard holder that does not listen.
    void setEndingPrimaryWait(int milliseconds);

    // Where the socket of an identifier lies for this user and environment;
    // empty when no private directory is available.
    static QString socketPathFor(const QString& applicationId);
    // The instance lock of an identifier.
    static QString lockFilePathFor(const QString& applicationId);

signals:
    void messageReceived(const QString& message);

private:
    enum class Guard { Taken, Held, Unavailable };

    // The guard is an flock held for the primary's life on something that
    // needs no disk space and that no other user can open, since whoever
    // opens a file can lock it: the profile's private "instance" directory
    // (the profile directory itself only when that cannot be had), or an
    // empty file in the runtime directory for an identifier that is no
    // directory.
    static QString guardPathFor(const QString& applicationId);
    Guard takeGuard();
    // The guard and the lock, waiting for a holder that does not listen;
    // true once this process holds them and listens (or could not).
    bool takeInstance();
    // The lock once the guard is taken (or unavailable), then listening; false
    // when a live process of an older build holds the lock.
    bool holdInstance(Guard guard);
    // Device and inode of what lies in the socket's place; {0, 0}: nothing.
    using PlaceIdentity = std::pair<quint64, quint64>;
    // Until the holder ends or puts something other than `left` (or
    // nothing) in the socket's place, or the wait runs out.
    Guard awaitEndingPrimary(const PlaceIdentity& left = {0, 0});
    void releaseGuard();
    static bool lockFileIsHeld(const QString& lockPath);
    void listen();
    // The application's event loop was told to end and ends after its turn.
    static bool quitRequested();
    void stopListening();
    bool primaryListens() const;
    void onNewConnection();

    const QString applicationId_;
    std::unique_ptr<QLockFile> lockFile_;
    QLocalServer* server_ = nullptr;
    // Where the socket could not be bound: a file that says this primary
    // runs without listening.
    QString placeholderPath_;
    int readTimeoutMs_ = kDefaultReadTimeoutMs;
    int endingPrimaryWaitMs_ = kDefaultEndingPrimaryWaitMs;
    // What the socket's place held when a delivery last tried it, and
    // whether that was a socket nobody listened on.
    PlaceIdentity triedPlace_{0, 0};
    bool triedDeadSocket_ = false;
    int guard_ = -1;
    // Past the event loop: connections accepted before are not answered.
    bool ending_ = false;
    bool decided_ = false;
    bool client_ = false;
};
