#pragma once

#include <QByteArray>
#include <QDateTime>

#include <mutex>

namespace CoreApi {

// A TLS session ticket with its expiry, written by the account model on the
// core thread and read by the connection threads. The pair is only ever seen
// whole.
class TlsSessionTicket
{
public:
    void set(const QByteArray& ticket, const QDateTime& expiry);

    // The ticket when its expiry is a valid time after now; empty otherwise.
    QByteArray usableTicket(const QDateTime& now) const;

    QByteArray ticket() const;
    QDateTime expiry() const;

private:
    mutable std::mutex mutex_;
    QByteArray ticket_;
    QDateTime expiry_;
};

// The two process-wide tickets, empty and without expiry at load.
TlsSessionTicket& frontendSessionTicket();
TlsSessionTicket& messageServiceSessionTicket();

}  // namespace CoreApi
