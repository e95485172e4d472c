/*
 * Turns SIGTERM and SIGINT into an ordinary end of the event loop. A handler writes the signal's
 * number into one end of a socket pair; a notifier on the other end wakes the loop, which reads
 * the number and calls quit. The descriptors are global because a signal handler is given no
 * object.
 */
#include "app/quitonsignal.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcQuitOnSignal, "app.quitOnSignal")

namespace {

// The handler may only write: the loop reads the other end.
int quitSignalFds[2] = {-1, -1};
const int kQuitSignals[] = {SIGTERM, SIGINT};

void onQuitSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(quitSignalFds[0], &byte, 1);
}

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
    // A first descriptor other than -1 means another instance has the channel. This one then gets
    // no notifier, which also tells its destructor to leave handlers and descriptors alone.
    if (quitSignalFds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitSignalFds) != 0) {
        qCWarning(lcQuitOnSignal) << "QuitOnSignal" << "No signal channel; termination stays abrupt";
        return;
    }
    ::fcntl(quitSignalFds[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(quitSignalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::onSignalled);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (!notifier_)
        return;
    // The default action returns before the descriptors close, so a late signal cannot make the
    // handler write to a closed one.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(quitSignalFds[0]);
    ::close(quitSignalFds[1]);
    quitSignalFds[0] = quitSignalFds[1] = -1;
}

void QuitOnSignal::onSignalled()
{
    char byte = 0;
    if (::read(quitSignalFds[1], &byte, 1) != 1)
        return;
    qCInfo(lcQuitOnSignal) << "onSignalled" << "Asked to terminate (signal" << int(byte) << "); quitting";
    QCoreApplication::quit();
}
