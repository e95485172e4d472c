#include "repositories/lastmessageprovider.h"

LastMessageProvider::LastMessageProvider(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("LastMessageProvider"));
}

LastMessageProvider::~LastMessageProvider() = default;

void LastMessageProvider::clearCache() {}
