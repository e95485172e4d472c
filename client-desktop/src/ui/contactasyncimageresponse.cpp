/*
 * Asks the contact service for the big avatar of one contact and lets the base class decode, crop
 * and finish.
 */
#include "contactasyncimageresponse.h"

#include "services/icontactservice.h"
#include "ui/iuiclient.h"

ContactAsyncImageResponse::ContactAsyncImageResponse(qint64 contactId, const QSize& requestedSize)
    : AsyncImageResponse(QStringLiteral("contact"), contactId, requestedSize)
{
}

void ContactAsyncImageResponse::makeRequest()
{
    if (id() == 0) {
        failWith(QStringLiteral("%1: failed to make request for invalid id"), Q_FUNC_INFO);
        return;
    }
    const QPointer<IContactService> service = IUiClient::instance() ? IUiClient::instance()->contactService() : nullptr;
    if (!service) {
        failWith(QStringLiteral("%1: contact service is unavailable now"), Q_FUNC_INFO);
        return;
    }
    // Last look at the flag before the request: a cancel from here on does not stop the service
    // call, and handleResult turns its bytes into an error.
    if (isCancelled()) {
        failWith(QStringLiteral("%1: request has been canceled"), Q_FUNC_INFO);
        return;
    }
    startTimeout();
    runOn(service, [service, id = id(), size = requestedSize()](const Remote& remote) {
        service->requestContactBigAvatar(id, size, remote.resultDelegate());
    });
}
