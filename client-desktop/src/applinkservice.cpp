#include "applinkservice.h"

#include "globalconstants.h"
#include "htmllink.h"

AppLinkService::AppLinkService(QObject* parent)
    : QObject(parent)
{
}

QString AppLinkService::makeContactUrl(qint64 contactId)
{
    const QString host = GlobalConstants::internalUrlHosts().key(ContactDetails);
    return GlobalConstants::kInternalUrlScheme + QLatin1String("://") + host + QLatin1Char('/') + QString::number(contactId);
}

QString AppLinkService::makeContactLink(qint64 contactId, const QString& text)
{
    return makeHtmlLink(makeContactUrl(contactId), text);
}

QString AppLinkService::makeChatUrl(Int64 chatId)
{
    const QString host = GlobalConstants::internalUrlHosts().key(Chat);
    return GlobalConstants::kInternalUrlScheme + QStringLiteral("://") + host + QLatin1Char('/') +
           QString::number(chatId.value);
}

void AppLinkService::openLink(const QString& url)
{
    Q_UNUSED(url)
}
