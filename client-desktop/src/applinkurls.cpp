#include "applinkurls.h"

#include "globalconstants.h"

#include <QLoggingCategory>

namespace {

// The link service's category: warnings and worse unless the rules say more.
Q_LOGGING_CATEGORY(lcAppLinkUrls, "app.linkService", QtWarningMsg)

QString internalAppUrlPrefix(AppLinkService::AppUrlType type)
{
    return GlobalConstants::kInternalUrlScheme + QStringLiteral("://") +
           GlobalConstants::internalUrlHosts().key(type);
}

}  // namespace

namespace AppLinkUrls {

QString makeContactUrl(qint64 contactId)
{
    return internalAppUrlPrefix(AppLinkService::ContactDetails) + QLatin1Char('/') + QString::number(contactId);
}

AppLinkService::AppUrlType parseAppUrl(const QUrl& url, qint64* contactId)
{
    if (url.scheme() != GlobalConstants::kInternalUrlScheme)
        return AppLinkService::Invalid;
    const QString host = url.host(QUrl::FullyDecoded);
    const auto& hosts = GlobalConstants::internalUrlHosts();
    const auto it = hosts.constFind(host);
    if (it != hosts.constEnd() && it.value() != AppLinkService::Invalid) {
        if (it.value() == AppLinkService::ContactDetails && contactId)
            *contactId = url.path(QUrl::FullyDecoded).mid(1).toLongLong();
        return it.value();
    }
    // The link itself may come from another person's message: not logged.
    qCDebug(lcAppLinkUrls) << "parseAppUrl(): Unknown path:";
    return AppLinkService::Invalid;
}

}  // namespace AppLinkUrls
