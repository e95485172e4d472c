#include "repositories/messagerepository.h"

MessageRepository::MessageRepository(QObject* parent)
    : IMessageRepository(parent)
{
    setObjectName(QStringLiteral("MessageRepository"));
}

MessageRepository::~MessageRepository() = default;

void MessageRepository::clearCache() {}
