#pragma once

#include "repositories/imessagerepository.h"

// Chat messages as cached entries, kept current from the core.
// Stand-in: only what the client uses; the full class is still to come.
class MessageRepository : public IMessageRepository
{
    Q_OBJECT

public:
    explicit MessageRepository(QObject* parent = nullptr);
    ~MessageRepository() override;

    void clearCache() override;
};
