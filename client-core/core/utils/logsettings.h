#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace CoreApi {

// The per-profile log switches kept in "logs.ini" beside the log file: the
// number of log files kept and one switch per logging area. The core owns one
// for its whole life and forwards its log operations to it.
class LogSettings
{
public:
    LogSettings();
    ~LogSettings();

    // The 16 logging areas in their fixed order.
    static QStringList logAreas();
    static QString categoryFilterRule(const QString& area, bool enabled);

    // Opens logs.ini beside the log file, rotates the log files, applies the
    // area switches and turns file logging on when logsCount is at least 1.
    void readLogSettings(const QString& logFilePath);

    QList<qint8> logCategoryStates() const;
    void setLogCategoryStates(const QList<qint8>& states);
    void setLogsCount(qint8 count);
    void setLogFilterRules(const QString& rules);

    int logsCount() const { return logsCount_; }
    QString categoryRules() const { return categoryRules_; }
    QString extraRules() const { return extraRules_; }

    static constexpr int kMaxLogFiles = 20;

private:
    void applyFilterRules();

    std::unique_ptr<QSettings> settings_;
    int logsCount_ = 0;
    QString categoryRules_;
    QString extraRules_;
};

}  // namespace CoreApi
