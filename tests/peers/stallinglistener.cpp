/*
 * Makes connects to a loopback port hang by filling the listener's accept queue and never
 * accepting. listenOn() opens the listener, then uses startHolding() twice: the first connect has
 * to complete, the second has to stay pending, which shows that the queue is full. The connecting
 * sockets are kept in fillers_ until close(), because closing them would stop holding the queue. A
 * failed listenOn() leaves nothing open.
 */
#include "stallinglistener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int startConnect(const sockaddr_in& address)
{
    // Non-blocking, so that connect() returns at once with EINPROGRESS and the caller can limit
    // the wait with poll().
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool StallingListener::listenOn(quint16 port)
{
    close();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return false;
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopback(port);
    // A backlog of 0 holds one connection that is never accepted.
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 0) != 0) {
        close();
        return false;
    }
    // The first connect fills the queue; once it is full a further connect
    // does not complete.
    if (!startHolding(address, 5000, true) || !startHolding(address, 100, false)) {
        close();
        return false;
    }
    return true;
}

bool StallingListener::startHolding(const sockaddr_in& address, int waitMs, bool mustConnect)
{
    const int fd = startConnect(address);
    if (fd < 0)
        return false;
    // Stored before the outcome is known, so close() releases it either way.
    fillers_.push_back(fd);
    pollfd done{fd, POLLOUT, 0};
    // poll() gives 1 once the connect is decided and 0 on timeout. For the second connect a
    // timeout after 100 ms is success: false == false.
    return (::poll(&done, 1, waitMs) == 1) == mustConnect;
}

void StallingListener::close()
{
    for (const int fd : fillers_)
        ::close(fd);
    fillers_.clear();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}
