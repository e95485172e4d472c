#include "localpeer.h"

#include "appinfo.h"
#include "instanceframe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <private/qthread_p.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcLocalPeer, "app.localPeer")

// Between connection attempts while the primary has taken the lock but does
// not listen yet.
constexpr int kPeerConnectRetryMs = 5;
// How long a start whose lock cannot be written waits for a listening one.
constexpr int kPeerListenCheckMs = 100;
// Between looks at a guard whose holder does not listen.
constexpr int kPeerGuardRetryMs = 10;

bool peerIsPrivateDirectory(const QByteArray& path, bool followLinks)
{
    struct stat st;
    const int rc = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is ours and closed to others, as its standard
// demands; else empty.
QString peerRuntimeDirectory()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.startsWith('/') && peerIsPrivateDirectory(dir, true))
        return QFile::decodeName(dir);
    return {};
}

bool peerIsDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The profile's own socket directory; with create, made (or closed to
// others) when needed. Empty when it is not a directory of this user.
QString peerProfileSocketDirectory(const QString& applicationId, bool create)
{
    if (!peerIsDirectory(applicationId))
        return {};
    const QString dir = applicationId + QStringLiteral("/instance");
    const QByteArray encoded = QFile::encodeName(dir);
    if (create) {
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            return {};
        struct stat st;
        if (::lstat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            ::chmod(encoded.constData(), 0700);
    }
    return peerIsPrivateDirectory(encoded, false) ? dir : QString();
}

QString peerSocketName(const QString& applicationId)
{
    const QByteArray key = applicationId.toUtf8() + '\n' + QByteArray::number(qulonglong(::geteuid()));
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return AppInfo::applicationName().toLower() + QLatin1Char('-') + QString::fromLatin1(digest);
}

QString peerSocketPath(const QString& applicationId, bool create)
{
    QString dir = peerRuntimeDirectory();
    if (dir.isEmpty())
        dir = peerProfileSocketDirectory(applicationId, create);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + peerSocketName(applicationId);
}

// The process at the other end runs as this user (the listener for a sender,
// the sender for the listener).
bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials;
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

bool peerSocketExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What lies in the socket's place, told apart from what another primary
// puts there later (a socket is renamed into place: a new file); {0, 0} when
// nothing does.
std::pair<quint64, quint64> peerPlaceIdentity(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

int peerRemainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

}  // namespace

LocalPeer::LocalPeer(const QString& applicationId, QObject* parent)
    : QObject(parent)
    , applicationId_(applicationId)
{
}

LocalPeer::~LocalPeer()
{
    // The socket goes before the lock, so a successor never finds ours.
    stopListening();
    delete server_;
    server_ = nullptr;
    lockFile_.reset();
    // Last of all, so a successor that takes the guard finds the lock free.
    releaseGuard();
}

void LocalPeer::releaseGuard()
{
    if (guard_ >= 0)
        ::close(guard_);
    guard_ = -1;
}

QString LocalPeer::socketPathFor(const QString& applicationId)
{
    return peerSocketPath(applicationId, false);
}

QString LocalPeer::lockFilePathFor(const QString& applicationId)
{
    if (peerIsDirectory(applicationId))
        return applicationId + QStringLiteral("/instance.lock");
    const QString dir = peerRuntimeDirectory();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + peerSocketName(applicationId) + QStringLiteral(".lock");
}

void LocalPeer::setReadTimeout(int milliseconds)
{
    readTimeoutMs_ = milliseconds;
}

void LocalPeer::setEndingPrimaryWait(int milliseconds)
{
    endingPrimaryWaitMs_ = milliseconds;
}

QString LocalPeer::guardPathFor(const QString& applicationId)
{
    if (peerIsDirectory(applicationId)) {
        const QString dir = peerProfileSocketDirectory(applicationId, true);
        return dir.isEmpty() ? applicationId : dir;
    }
    const QString dir = peerRuntimeDirectory();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + peerSocketName(applicationId) + QStringLiteral(".guard");
}

LocalPeer::Guard LocalPeer::takeGuard()
{
    const QString path = guardPathFor(applicationId_);
    if (path.isEmpty())
        return Guard::Unavailable;
    // The profile directory itself, or an empty file: taking it writes no
    // bytes, so a full disk cannot refuse it, and it dies with the process.
    const int fd = peerIsDirectory(path)
        ? ::open(QFile::encodeName(path).constData(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | (path != applicationId_ ? O_NOFOLLOW : 0))
        : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcLocalPeer) << "Cannot open the instance guard:" << ::strerror(errno);
        return Guard::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        guard_ = fd;
        return Guard::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Guard::Held;
    qCWarning(lcLocalPeer) << "Cannot take the instance guard:" << ::strerror(error);
    return Guard::Unavailable;
}

bool LocalPeer::isClient()
{
    if (decided_)
        return client_;
    decided_ = true;
    client_ = !takeInstance();
    return client_;
}

LocalPeer::Succession LocalPeer::followEndedPrimary()
{
    if (!decided_ || !client_)
        return Succession::PrimaryRuns;
    const QString path = socketPathFor(applicationId_);
    // A guard that is free again: the primary has died.
    Guard guard = takeGuard();
    if (guard == Guard::Held) {
        // A primary that listens, or runs unable to, stays the primary; one
        // whose socket is gone has ended its event loop and takes no message.
        // What fills the place since the failed delivery tried it is another
        // start's, which took the ended one's place; a socket nobody listened
        // on is a killed one's, whose place the holder is about to take.
        if (path.isEmpty())
            return Succession::PrimaryRuns;
        // A socket, or the placeholder of a primary that could not bind one.
        const PlaceIdentity place = peerPlaceIdentity(path);
        if (place != PlaceIdentity{0, 0}) {
            if (place != triedPlace_)
                return Succession::AnotherIsPrimary;
            if (!triedDeadSocket_)
                return Succession::PrimaryRuns;
            qCInfo(lcLocalPeer) << "Nobody listened on the instance socket: waiting for the start that takes its place";
        } else {
            qCInfo(lcLocalPeer) << "The primary instance stopped listening before it took the message";
        }
        guard = awaitEndingPrimary(place);
        if (guard == Guard::Held)
            return peerPlaceIdentity(path) != place && peerSocketExists(path) ? Succession::AnotherIsPrimary
                                                                              : Succession::PrimaryRuns;
    }
    if (guard != Guard::Taken || !holdInstance(guard))
        return Succession::PrimaryRuns;
    client_ = false;
    return Succession::ThisIsPrimary;
}

bool LocalPeer::takeInstance()
{
    // Before the guard: a start that finds the guard held then knows where
    // its holder will listen, also in the moment before the holder would
    // have made the directory itself.
    peerSocketPath(applicationId_, true);

    // Whoever holds the guard is the primary, whatever the lock file says.
    Guard guard = takeGuard();
    if (guard == Guard::Held)
        guard = awaitEndingPrimary();
    return guard != Guard::Held && holdInstance(guard);
}

bool LocalPeer::holdInstance(Guard guard)
{
    const QString lockPath = lockFilePathFor(applicationId_);
    if (lockPath.isEmpty()) {
        qCWarning(lcLocalPeer) << "No place for the instance lock: running without one";
        listen();
        return true;
    }
    lockFile_ = std::make_unique<QLockFile>(lockPath);
    // A lock whose process is gone is taken over by tryLock itself.
    if (!lockFile_->tryLock(0)) {
        const QLockFile::LockError error = lockFile_->error();
        lockFile_.reset();
        // Only a process that holds the lock file open and locked runs; what
        // the file says (a pid since reused, another host, nothing readable)
        // and a lock that cannot be written (a full disk, no rights) do not
        // make this start end silently while none runs. Without the guard an
        // instance that listens decides.
        if (lockFileIsHeld(lockPath) || (guard != Guard::Taken && primaryListens())) {
            // A primary of an older build, which knows no guard: kept, the
            // guard would make the start after that primary's end a
            // secondary of none.
            releaseGuard();
            return false;
        }
        qCWarning(lcLocalPeer) << "The instance lock cannot be taken:" << error
                               << (error == QLockFile::LockFailedError ? "its holder is gone or unknown"
                                                                      : "it cannot be written")
                               << "- running without it";
    }
    listen();
    return true;
}

LocalPeer::Guard LocalPeer::awaitEndingPrimary(const PlaceIdentity& left)
{
    // A holder whose socket exists takes messages, or is the primary that
    // does not answer (stopped, busy): either way this start forwards.
    // One without a socket is starting or ending; a secondary of one that is
    // ending would forward into nothing and leave no client running.
    const QDeadlineTimer deadline(endingPrimaryWaitMs_);
    bool waiting = false;
    for (;;) {
        const QString path = socketPathFor(applicationId_);
        // Without a place for the socket no holder ever listens; one that
        // could not bind its socket left a placeholder there. A dead socket
        // that goes away is the holder ending.
        const PlaceIdentity place = peerPlaceIdentity(path);
        if (path.isEmpty() || (place != left && place != PlaceIdentity{0, 0}))
            return Guard::Held;
        if (!waiting) {
            qCInfo(lcLocalPeer) << "The primary instance does not listen: waiting until it ends or listens";
            waiting = true;
        }
        if (deadline.hasExpired()) {
            qCWarning(lcLocalPeer) << "The primary instance neither listened nor ended in time: forwarding to it";
            return Guard::Held;
        }
        QThread::msleep(qMin(kPeerGuardRetryMs, peerRemainingMs(deadline)));
        const Guard guard = takeGuard();
        if (guard == Guard::Taken)
            qCInfo(lcLocalPeer) << "The primary instance has ended: this start takes its place";
        if (guard != Guard::Held)
            return guard;
    }
}

bool LocalPeer::lockFileIsHeld(const QString& lockPath)
{
    // The owner of a QLockFile keeps an exclusive flock on it for its life.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool LocalPeer::primaryListens() const
{
    const QString path = socketPathFor(applicationId_);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool listening = socket.waitForConnected(kPeerListenCheckMs) && peerIsThisUser(socket.socketDescriptor());
    socket.abort();
    return listening;
}

void LocalPeer::listen()
{
    const QString path = peerSocketPath(applicationId_, true);
    if (path.isEmpty()) {
        qCWarning(lcLocalPeer) << "No private directory for the instance socket: not listening";
        return;
    }
    server_ = new QLocalServer;
    // Bound in a private directory, made owner-only and renamed into place:
    // a socket left by a dead primary is replaced, never shared.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LocalPeer::onNewConnection);
    if (!server_->listen(path)) {
        qCWarning(lcLocalPeer) << "Cannot listen on the instance socket:" << server_->errorString();
        // Later starts forward at once, to no avail, instead of waiting for
        // a primary that never listens as for one that is ending.
        const int placeholder =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (placeholder >= 0) {
            ::close(placeholder);
            placeholderPath_ = path;
        } else {
            qCWarning(lcLocalPeer) << "Cannot mark the instance socket's place either:" << ::strerror(errno);
        }
    }
    // Once the event loop has ended no message is acted on, and one that a
    // wait of the shutdown lets through would be acknowledged for nothing:
    // a start during the rest of the shutdown finds no socket, waits and
    // takes this one's place.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &LocalPeer::stopListening);
}

bool LocalPeer::quitRequested()
{
    // Set by QCoreApplication::exit while the event loop still finishes its
    // turn; Qt has no public way to ask.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    const QThreadData* data = QThreadData::get2(app->thread());
    return data && data->quitNow;
}

void LocalPeer::stopListening()
{
    // Removes the socket while the guard is still held: no successor listens
    // on that path yet.
    ending_ = true;
    if (server_)
        server_->close();
    if (!placeholderPath_.isEmpty()) {
        const QByteArray path = QFile::encodeName(placeholderPath_);
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.constData());
        placeholderPath_.clear();
    }
}

void LocalPeer::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcLocalPeer) << "Dropped a connection of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }

        auto drop = [socket](const char* why) {
            qCWarning(lcLocalPeer) << "Dropped a connection:" << why;
            socket->abort();
            socket->deleteLater();
        };
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [drop] { drop("no whole message in time"); });
        timer->start(readTimeoutMs_);

        auto buffer = std::make_shared<QByteArray>();
        auto read = [this, socket, timer, buffer, drop] {
            // Never more than one frame and one byte beyond it.
            buffer->append(socket->read(InstanceFrame::kMaxFrameBytes + 1 - buffer->size()));
            QString message;
            const char* why = nullptr;
            switch (InstanceFrame::decode(*buffer, &message, &why)) {
            case InstanceFrame::Status::Incomplete:
                return;
            case InstanceFrame::Status::Invalid:
                return drop(why);
            case InstanceFrame::Status::Complete:
                break;
            }
            if (socket->bytesAvailable() > 0)
                return drop("more bytes than announced");

            timer->stop();
            socket->disconnect(this);
            if (ending_ || quitRequested()) {
                // The event loop ends after this turn and nothing opens the
                // message: unanswered, the sender finds the socket gone and
                // takes this process's place with it.
                stopListening();
                return drop("the application is ending");
            }
            // Answered before anyone acts on the message, so the sender is
            // free however long that takes.
            socket->write(&kAck, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(message);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0)
            read();
    }
}

bool LocalPeer::sendMessage(const QString& message, int timeoutMs)
{
    const QByteArray frame = InstanceFrame::encode(message);
    if (frame.isEmpty()) {
        qCWarning(lcLocalPeer) << "Message over the limit not sent";
        return false;
    }
    const QString path = socketPathFor(applicationId_);
    if (path.isEmpty())
        return false;

    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        triedPlace_ = peerPlaceIdentity(path);
        triedDeadSocket_ = false;
        socket.connectToServer(path);
        if (socket.waitForConnected(peerRemainingMs(deadline)))
            break;
        const QLocalSocket::LocalSocketError error = socket.error();
        socket.abort();
        triedDeadSocket_ = error == QLocalSocket::ConnectionRefusedError && peerSocketExists(path)
                           && peerPlaceIdentity(path) == triedPlace_;
        if (deadline.hasExpired()
            || (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
            return false;
        QThread::msleep(qMin(kPeerConnectRetryMs, peerRemainingMs(deadline)));
    }
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcLocalPeer) << "The instance socket belongs to another user: nothing sent";
        return false;
    }

    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(peerRemainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(peerRemainingMs(deadline)))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == kAck;
}
