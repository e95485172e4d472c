#pragma once

#include "iclientservice.h"

#include <QString>

#include <memory>

class CoreService;

// Reports clicks on info bubbles and on their comments to the core's
// analytics. No state, no signals; a missing manager, repository or cached
// message drops the event silently. GUI thread.
class StatisticService : public IClientService
{
    Q_OBJECT

public:
    explicit StatisticService(QObject* parent = nullptr);
    StatisticService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    ~StatisticService() override;

    // The event's properties: a one-line JSON object, the title's key first,
    // the channel's second and only when the channel is not empty. Every
    // value is escaped, so a title or channel name cannot break the object.
    static QString eventProperties(const QString& infoBubbleName, const QString& channelName);

public slots:
    void infoBubbleClicked(QString infoBubbleName, QString channelName = QString());
    void infoBubbleCommentsClicked(QString infoBubbleName, QString channelName = QString());
    // Only a message in the repository's cache counts; nothing is loaded.
    void infoBubbleCommentsClickedByMessageId(qlonglong messageId);

private:
    void addEvent(int type, const QString& properties);

    const std::shared_ptr<CoreService> coreService_;
};
