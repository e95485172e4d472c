#pragma once

#include "core/utils/singleshottimer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// QML singleton: the short texts of sizes, relative dates and times,
// durations, unread counters and avatar initials. A 30-second tick flips
// timeUpdater, which bindings pass as an extra argument so that texts such as
// "Today" are recomputed while the window stays open. GUI thread.
class FormatUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int timeUpdater READ timeUpdater WRITE setTimeUpdater NOTIFY timeUpdateHelperChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kTimeUpdateIntervalMs = 30000;

    explicit FormatUtils(QObject* parent = nullptr);
    // Tests drive the tick and the current time themselves.
    FormatUtils(const SingleShotTimer::Factory& timerFactory, Clock clock, QObject* parent = nullptr);
    ~FormatUtils() override;

    int timeUpdater() const { return timeUpdater_; }
    void setTimeUpdater(int value);

    Q_INVOKABLE QString formatFileSize(qlonglong bytes, uchar precision = 1) const;
    // The timeUpdater arguments only make bindings depend on the property.
    Q_INVOKABLE QString formatRelativeDateTime(const QVariant& dateTime, int timeUpdater = 0) const;
    Q_INVOKABLE QString formatRelativeDate(const QVariant& date, int timeUpdater = 0) const;
    Q_INVOKABLE QString formatTime(const QVariant& dateTime) const;
    Q_INVOKABLE QString formatDurationFromMSecs(int msecs) const;
    Q_INVOKABLE QString formatUnreadMessageCount(int count) const;
    Q_INVOKABLE QString getInitialLetters(const QString& displayName, int maxCount = 2) const;

signals:
    void timeUpdateHelperChanged(int value);

private:
    void onTimeUpdateTick();
    QDate today() const;
    static QString weekdayName(int dayOfWeek);

    Clock clock_;
    std::unique_ptr<SingleShotTimer> timer_;
    int timeUpdater_ = 0;
};
