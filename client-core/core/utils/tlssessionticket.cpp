/*
 * Keeps a TLS session ticket with its expiry under one mutex, so that set changes both as one
 * step; two process-wide instances serve separate connections.
 */
#include "core/utils/tlssessionticket.h"

#include "core/utils/secretbytes.h"

namespace CoreApi {

void TlsSessionTicket::set(const QByteArray& ticket, const QDateTime& expiry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The serialized session holds its resumption secret.
    replaceSecret(ticket_, ticket);
    expiry_ = expiry;
}

QByteArray TlsSessionTicket::usableTicket(const QDateTime& now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The ticket is no longer given out at the expiry moment itself, nor when no valid expiry was
    // set.
    if (expiry_.isValid() && now < expiry_)
        return ticket_;
    return {};
}

QByteArray TlsSessionTicket::ticket() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy shares its bytes, so a later set leaves them whole while a caller holds it.
    return ticket_;
}

QDateTime TlsSessionTicket::expiry() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return expiry_;
}

TlsSessionTicket& frontendSessionTicket()
{
    static TlsSessionTicket ticket;
    return ticket;
}

TlsSessionTicket& messageServiceSessionTicket()
{
    static TlsSessionTicket ticket;
    return ticket;
}

}  // namespace CoreApi
