#include "applinkservice.h"

AppLinkService::AppLinkService(QObject* parent)
    : QObject(parent)
{
}

void AppLinkService::openLink(const QString& url)
{
    Q_UNUSED(url)
}
