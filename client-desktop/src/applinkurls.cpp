#include "applinkurls.h"

#include "globalconstants.h"

#include <QLoggingCategory>
#include <QStringList>

namespace {

// The link service's category: warnings and worse unless the rules say more.
Q_LOGGING_CATEGORY(lcAppLinkUrls, "app.linkService", QtWarningMsg)

AppLinkUrls::AppUrlType appUrlHostType(const QUrl& url)
{
    return GlobalConstants::internalUrlHosts().value(url.host(QUrl::FullyDecoded), AppLinkUrls::Invalid);
}

// The decoded path without its leading "/", split at every "/" (empty parts
// kept).
QStringList appUrlPathParts(const QUrl& url)
{
    return url.path(QUrl::FullyDecoded).mid(1).split(QLatin1Char('/'));
}

// A part that is no number, or one beyond 64 bits, reads as 0.
qint64 appUrlId(const QString& part) { return part.toLongLong(); }

}  // namespace

namespace AppLinkUrls {

QString makeAppUrlPrefix(AppUrlType type)
{
    return GlobalConstants::kInternalUrlScheme + QStringLiteral("://") +
           GlobalConstants::internalUrlHosts().key(type);
}

QString makeChatUrl(qint64 chatId) { return makeAppUrlPrefix(Chat) + QLatin1Char('/') + QString::number(chatId); }

QString makeMessageUrl(qint64 chatId, qint64 messageId)
{
    return makeAppUrlPrefix(Message) + QLatin1Char('/') + QString::number(chatId) + QLatin1Char('/') +
           QString::number(messageId);
}

QString makeContactUrl(qint64 contactId)
{
    return makeAppUrlPrefix(ContactDetails) + QLatin1Char('/') + QString::number(contactId);
}

AppUrlType parseAppUrl(const QUrl& url, qint64* contactId)
{
    if (url.scheme() != GlobalConstants::kInternalUrlScheme)
        return Invalid;
    const AppUrlType type = appUrlHostType(url);
    if (type != Invalid) {
        if (type == ContactDetails && contactId)
            *contactId = appUrlId(url.path(QUrl::FullyDecoded).mid(1));
        return type;
    }
    // The link may come from another person's message: it is not logged.
    qCDebug(lcAppLinkUrls) << "parseAppUrl(): Unknown path:";
    return Invalid;
}

qint64 chatIdFromUrl(const QUrl& url)
{
    const AppUrlType type = appUrlHostType(url);
    if (type != Chat && type != Message)
        return 0;
    return appUrlId(appUrlPathParts(url).first());
}

qint64 messageIdFromUrl(const QUrl& url)
{
    if (appUrlHostType(url) != Message)
        return 0;
    const QStringList parts = appUrlPathParts(url);
    if (parts.size() != 2) {
        qCWarning(lcAppLinkUrls) << "messageIdFromUrl(): Invalid URL:" << url;
        return 0;
    }
    return appUrlId(parts.at(1));
}

}  // namespace AppLinkUrls
