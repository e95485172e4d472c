#include "applinkservice.h"

#include "globalconstants.h"

AppLinkService::AppLinkService(QObject* parent)
    : QObject(parent)
{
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
