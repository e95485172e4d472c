#pragma once

#include "core/storages/abstractlocalstorage.h"
#include "core/storages/localanalyticsevent.h"

// Analytics events waiting to be sent.
class LocalAnalyticsStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit LocalAnalyticsStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalAnalyticsStorage"))
    {
    }

public slots:
    // Sets the event's id to the new row's on success.
    virtual bool addEvent(LocalAnalyticsEvent& event) = 0;
    virtual bool removeEvent(qint64 eventId) = 0;
    virtual QList<LocalAnalyticsEvent> loadEvents() = 0;
};
