#pragma once

#include <QtGlobal>

// Keeps a loopback TCP port bound while no server listens on it, so that a
// connect there is refused as at a server that is down and no other socket of
// the machine is given the port meanwhile. A server that sets SO_REUSEADDR, as
// QTcpServer does, can still listen on it while it is held.
class HeldPort
{
public:
    HeldPort() = default;
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort() { release(); }

    // False, with errno's text in error, when the port is taken.
    bool hold(quint16 port, QString* error = nullptr);
    void release();

private:
    int fd_ = -1;
};
