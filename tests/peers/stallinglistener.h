#pragma once

#include <QtGlobal>

#include <vector>

struct sockaddr_in;

// A loopback listener that completes no handshake: its accept queue is held
// full, so the kernel drops every further SYN and a client's connect stalls,
// as behind a firewall that drops packets. Closing it makes the next SYN to
// the port meet a refusal.
class StallingListener
{
public:
    StallingListener() = default;
    StallingListener(const StallingListener&) = delete;
    StallingListener& operator=(const StallingListener&) = delete;
    ~StallingListener() { close(); }

    // False when the port cannot be bound or SYNs to it are not dropped.
    bool listenOn(quint16 port);
    void close();

private:
    // A connect to the listener, kept open: true when it did (mustConnect) or
    // did not complete within waitMs.
    bool startHolding(const sockaddr_in& address, int waitMs, bool mustConnect);

    int listener_ = -1;
    std::vector<int> fillers_;
};
