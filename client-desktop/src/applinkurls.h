#pragma once

#include "applinkservice.h"

#include <QString>
#include <QUrl>

// The internal link forms of the link service that need no instance of it:
// "app://" + the host of the link type + the path.
namespace AppLinkUrls {

// "app://contact-details/" and the id in decimal (a negative id keeps its
// sign).
QString makeContactUrl(qint64 contactId);

// Invalid unless the scheme is "app" and the host names a link type. For a
// contact-details link the path after its "/" is read as the decimal contact
// id into contactId, when given (0 when it is no number).
AppLinkService::AppUrlType parseAppUrl(const QUrl& url, qint64* contactId = nullptr);

}  // namespace AppLinkUrls
