/*
 * Keeps the log switches in an ini file and turns them into Qt logging filter rules.
 * readLogSettings opens the store, rotates the old logs and applies the switches; until it has run
 * there is no store, so the setters change only the running state and logCategoryStates returns an
 * empty list.
 */
#include "core/utils/logsettings.h"

#include "core/utils/coreconstants.h"
#include "core/utils/logging.h"
#include "core/utils/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

namespace CoreApi {

namespace {

QString numberedLogFile(const QString& logFilePath, int number)
{
    // Number 2 of "a.log" is "a.log2"; number 0 is the live log.
    return number == 0 ? logFilePath : logFilePath + QString::number(number);
}

QString categoryKey(const QString& area) { return QStringLiteral("category_") + area; }

}  // namespace

LogSettings::LogSettings() = default;
LogSettings::~LogSettings() = default;

QStringList LogSettings::logAreas() { return kLogAreas; }

QString LogSettings::categoryFilterRule(const QString& area, bool enabled)
{
    // The line break ends the rule, so that rules can simply be joined.
    return QStringLiteral("c.") + area + (enabled ? QStringLiteral(".*=true\n") : QStringLiteral(".*=false\n"));
}

void LogSettings::readLogSettings(const QString& logFilePath)
{
    const QString absoluteLog = QFileInfo(logFilePath).absoluteFilePath();
    const QString iniPath = QFileInfo(absoluteLog).absolutePath() + QStringLiteral("/logs.ini");
    // Its later saves keep the permissions it has.
    CoreApi::createPrivateFile(iniPath);
    settings_ = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);

    logsCount_ = settings_->value(QStringLiteral("logsCount"), 0).toInt();

    // Runs from the highest number down, so each name is vacated before the next older log moves
    // into it; the removal comes first because QFile::rename does not overwrite. With logsCount_
    // 3, numbers 20 to 3 are deleted, 1 becomes 2 and the live log becomes 1.
    for (int i = kMaxLogFiles; i >= 1; --i) {
        QFile::remove(numberedLogFile(absoluteLog, i));
        if (i < logsCount_)
            QFile::rename(numberedLogFile(absoluteLog, i - 1), numberedLogFile(absoluteLog, i));
    }

    categoryRules_.clear();
    for (const QString& area : logAreas()) {
        const auto value = static_cast<qint8>(settings_->value(categoryKey(area), 0).toInt());
        categoryRules_ += categoryFilterRule(area, value > 0);
    }
    applyFilterRules();

    if (logsCount_ < 1)
        QFile::remove(absoluteLog);
    else
        setFileLoggingEnabled(true);
}

QList<qint8> LogSettings::logCategoryStates() const
{
    QList<qint8> states;
    if (!settings_)
        return states;
    for (const QString& area : logAreas())
        states.append(static_cast<qint8>(settings_->value(categoryKey(area), 0).toInt()));
    return states;
}

void LogSettings::setLogCategoryStates(const QList<qint8>& states)
{
    categoryRules_.clear();
    const QStringList areas = logAreas();
    for (int i = 0; i < areas.size(); ++i) {
        bool enabled = false;
        if (i < states.size()) {
            enabled = states.at(i) > 0;
            if (settings_)
                settings_->setValue(categoryKey(areas.at(i)), static_cast<int>(states.at(i)));
        }
        // Areas beyond the end of a short list get an off rule, and their stored value is left as
        // it was.
        categoryRules_ += categoryFilterRule(areas.at(i), enabled);
    }
    applyFilterRules();
    if (settings_)
        settings_->sync();
}

void LogSettings::setLogsCount(qint8 count)
{
    // Takes effect on the files at the next readLogSettings, which does the rotation.
    logsCount_ = qMin<int>(count, kMaxLogFiles);
    if (settings_) {
        settings_->setValue(QStringLiteral("logsCount"), logsCount_);
        settings_->sync();
    }
}

void LogSettings::setLogFilterRules(const QString& rules)
{
    extraRules_ = rules;
    applyFilterRules();
}

void LogSettings::applyFilterRules()
{
    // Qt replaces the whole rule set on each call and lets later rules win, so both parts are
    // passed together and the extra rules override the area switches.
    QLoggingCategory::setFilterRules(categoryRules_ + extraRules_);
}

}  // namespace CoreApi
