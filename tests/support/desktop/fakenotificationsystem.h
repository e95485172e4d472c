#pragma once

#include "ui/inotificationsystem.h"

#include <QList>
#include <QPointer>
#include <QWindow>

#include <memory>

// Records what the UI service asks of it in a log that outlives the object,
// so a test sees the calls after the service has dropped it.
class FakeNotificationSystem : public INotificationSystem
{
public:
    struct Popup
    {
        qlonglong chatId = 0;
        qlonglong messageId = 0;
        int ttlMsecs = 0;
        bool operator==(const Popup& other) const
        {
            return chatId == other.chatId && messageId == other.messageId && ttlMsecs == other.ttlMsecs;
        }
    };
    struct Log
    {
        QQmlNetworkAccessManagerFactory* factory = nullptr;
        QList<QPointer<QWindow>> windows;
        int windowCalls = 0;
        QList<Popup> popups;
    };

    explicit FakeNotificationSystem(std::shared_ptr<Log> log, QObject* parent = nullptr)
        : INotificationSystem(parent)
        , log_(std::move(log))
    {
    }

    void setNetworkAccessManagerFactory(QQmlNetworkAccessManagerFactory* factory) override { log_->factory = factory; }
    void setApplicationWindow(QWindow* window) override
    {
        ++log_->windowCalls;
        log_->windows.append(window);
    }
    void showNotification(qlonglong chatId, qlonglong messageId, int ttlMsecs) override
    {
        log_->popups.append({chatId, messageId, ttlMsecs});
    }
    void closeAllNotifications() override {}

private:
    const std::shared_ptr<Log> log_;
};
