#include "repositories/messagerepository.h"

MessageRepository::MessageRepository(QObject* parent)
    : IMessageRepository(parent)
{
    setObjectName(QStringLiteral("MessageRepository"));
}

MessageRepository::~MessageRepository() = default;

void MessageRepository::clearCache() {}

QSharedPointer<MessageEntry> MessageRepository::cachedMessage(qint64)
{
    return {};
}

void MessageRepository::requestMessageThumbnailData(qint64, MessageThumbnailDelegate) {}
