/*
 * Binds a loopback TCP socket and never calls listen on it; a new hold first gives up the port
 * held before.
 */
#include "heldport.h"

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool HeldPort::hold(quint16 port, QString* error)
{
    release();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error text is taken before release(), whose close() may change errno.
        if (error)
            *error = QStringLiteral("port %1: %2").arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
        release();
        return false;
    }
    return true;
}

void HeldPort::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks nothing as held, so releasing again, as the destructor does, closes nothing.
    fd_ = -1;
}
