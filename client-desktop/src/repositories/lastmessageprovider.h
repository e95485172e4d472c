#pragma once

#include <QObject>

// The last message of each chat for the chat list.
// Stand-in: only what the client uses; the full class is still to come.
class LastMessageProvider : public QObject
{
    Q_OBJECT

public:
    explicit LastMessageProvider(QObject* parent = nullptr);
    ~LastMessageProvider() override;

    // Empties the per-chat table.
    virtual void clearCache();
};
