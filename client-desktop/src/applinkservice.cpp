#include "applinkservice.h"

AppLinkService::AppLinkService(QObject* parent)
    : QObject(parent)
{
}
