/*
 * Tests log settings kept in logs.ini beside the log file, which is why readLogSettings gets just
 * the log path. Reading them rotates the old log files, switches file logging on or off and
 * installs a filter rule for each area in Qt. The tests prepare files where they need them, read
 * the settings, and look at the disk, at the rule text and at real logging categories. The file
 * logging flag and the filter rules hold for the whole process, so the flag is reset around each
 * test.
 */
#include "core/utils/logging.h"
#include "core/utils/logsettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using CoreApi::LogSettings;

namespace {

// The names lie under c.chats and c.front, so area rules such as c.chats.* decide whether these
// are on.
Q_LOGGING_CATEGORY(chatsCategory, "c.chats.md")
Q_LOGGING_CATEGORY(frontCategory, "c.front.nt")

class LogSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { freshDirectory(); }
    // Also called per row by the rotation test, so that no log file of one row is seen by the
    // next. Replacing the old QTemporaryDir deletes its directory from disk.
    void freshDirectory()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir_->isValid());
        logPath_ = dir_->path() + QStringLiteral("/logs/debug.log");
        QDir().mkpath(dir_->path() + QStringLiteral("/logs"));
        setFileLoggingEnabled(false);
    }
    void TearDown() override { setFileLoggingEnabled(false); }

    QString file(const QString& name) const { return dir_->path() + QStringLiteral("/logs/") + name; }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Absent files read as a marker, so a table can state absence like any content; an empty file
    // still gives an empty array.
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Keys that are not passed keep their stored values. The sync writes the file before a
    // LogSettings object opens it.
    void writeIni(const QList<QPair<QString, QVariant>>& values) const
    {
        QSettings ini(file(QStringLiteral("logs.ini")), QSettings::IniFormat);
        for (const auto& v : values)
            ini.setValue(v.first, v.second);
        ini.sync();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString logPath_;
};

}  // namespace

TEST_F(LogSettingsTest, RotationTable)
{
    struct Row {
        int logsCount;
        QList<QPair<QString, QByteArray>> before;
        QList<QPair<QString, QByteArray>> after;  // "<missing>" for absent files
        bool fileLogging;
    };
    const QByteArray missing("<missing>");
    // With a count of 3, debug.log becomes debug.log1, log1 becomes log2, and both the old log2
    // and the stray log5 are gone. A count of 0 deletes them all and turns file logging off, while
    // 1 leaves debug.log in place and deletes log1. With 30 the highest suffix is 20: log19 moves
    // to log20 and nothing reaches log21.
    const Row rows[] = {
        {3,
         {{"debug.log", "cur"}, {"debug.log1", "one"}, {"debug.log2", "two"}, {"debug.log5", "five"}},
         {{"debug.log", missing}, {"debug.log1", "cur"}, {"debug.log2", "one"}, {"debug.log3", missing},
          {"debug.log5", missing}},
         true},
        {0,
         {{"debug.log", "cur"}, {"debug.log1", "one"}, {"debug.log7", "seven"}, {"debug.log20", "twenty"}},
         {{"debug.log", missing}, {"debug.log1", missing}, {"debug.log7", missing}, {"debug.log20", missing}},
         false},
        {1,
         {{"debug.log", "cur"}, {"debug.log1", "one"}},
         {{"debug.log", "cur"}, {"debug.log1", missing}},
         true},
        {30,
         {{"debug.log", "cur"}, {"debug.log19", "nineteen"}, {"debug.log20", "twenty"}},
         {{"debug.log1", "cur"}, {"debug.log20", "nineteen"}, {"debug.log21", missing}},
         true},
    };
    for (const Row& row : rows) {
        freshDirectory();
        writeIni({{QStringLiteral("logsCount"), row.logsCount}});
        for (const auto& f : row.before)
            write(f.first, f.second);

        LogSettings settings;
        settings.readLogSettings(logPath_);

        // The count read from the file is not clamped: 30 stays 30, though setLogsCount would cut
        // it to 20.
        EXPECT_EQ(settings.logsCount(), row.logsCount);
        for (const auto& f : row.after)
            EXPECT_EQ(read(f.first), f.second) << "logsCount " << row.logsCount << " " << f.first.toStdString();
        EXPECT_EQ(isFileLoggingEnabled(), row.fileLogging) << "logsCount " << row.logsCount;
        setFileLoggingEnabled(false);
    }
}

TEST_F(LogSettingsTest, MissingIniTurnsEveryAreaOff)
{
    LogSettings settings;
    settings.readLogSettings(logPath_);
    EXPECT_EQ(settings.logsCount(), 0);
    EXPECT_FALSE(isFileLoggingEnabled());
    EXPECT_TRUE(settings.categoryRules().contains(QStringLiteral("c.front.*=false\n")));
    EXPECT_EQ(settings.categoryRules().count(QStringLiteral("=false\n")), 16);
    EXPECT_FALSE(frontCategory().isInfoEnabled());
}

TEST_F(LogSettingsTest, CategoryValuesNarrowToEightBits)
{
    // Only the low eight bits count, read as signed: 256 becomes 0 and 257 becomes 1, while -1
    // stays negative and leaves the area off.
    const struct { int value; bool on; } rows[] = {{1, true}, {256, false}, {-1, false}, {257, true}, {0, false}};
    for (const auto& row : rows) {
        writeIni({{QStringLiteral("category_chats"), row.value}});
        LogSettings settings;
        settings.readLogSettings(logPath_);
        EXPECT_EQ(chatsCategory().isDebugEnabled(), row.on) << row.value;
        EXPECT_EQ(settings.categoryRules().contains(QStringLiteral("c.chats.*=true\n")), row.on) << row.value;
        EXPECT_EQ(settings.logCategoryStates().at(6), static_cast<qint8>(row.value));
    }
}

TEST_F(LogSettingsTest, CategoryFilterRuleText)
{
    EXPECT_EQ(LogSettings::categoryFilterRule(QStringLiteral("mesgs"), true), QStringLiteral("c.mesgs.*=true\n"));
    EXPECT_EQ(LogSettings::categoryFilterRule(QStringLiteral("mesgs"), false), QStringLiteral("c.mesgs.*=false\n"));
    const QStringList areas = LogSettings::logAreas();
    ASSERT_EQ(areas.size(), 16);
    EXPECT_EQ(areas.first(), QStringLiteral("front"));
    EXPECT_EQ(areas.at(6), QStringLiteral("chats"));
    EXPECT_EQ(areas.last(), QStringLiteral("other"));
}

TEST_F(LogSettingsTest, SetLogsCountClampsAboveOnly)
{
    LogSettings settings;
    settings.readLogSettings(logPath_);
    settings.setLogsCount(50);
    EXPECT_EQ(settings.logsCount(), 20);
    EXPECT_EQ(QSettings(file(QStringLiteral("logs.ini")), QSettings::IniFormat).value("logsCount").toInt(), 20);
    settings.setLogsCount(-3);
    EXPECT_EQ(settings.logsCount(), -3);
    EXPECT_EQ(QSettings(file(QStringLiteral("logs.ini")), QSettings::IniFormat).value("logsCount").toInt(), -3);
}

TEST_F(LogSettingsTest, ShortStateListSwitchesTheRestOffWithoutStoring)
{
    writeIni({{QStringLiteral("category_chats"), 1}, {QStringLiteral("category_mesgs"), 1}});
    LogSettings settings;
    settings.readLogSettings(logPath_);
    // front, smapi, audio: on, off, on; every later area off and left as stored.
    settings.setLogCategoryStates({1, 0, 5});
    EXPECT_TRUE(frontCategory().isDebugEnabled());
    EXPECT_FALSE(chatsCategory().isDebugEnabled());
    QSettings ini(file(QStringLiteral("logs.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value("category_front").toInt(), 1);
    EXPECT_EQ(ini.value("category_audio").toInt(), 5);
    // The stored 1 survives although the area is off now, so reading the file again can bring it
    // back.
    EXPECT_EQ(ini.value("category_chats").toInt(), 1);
    EXPECT_EQ(settings.categoryRules().count(QStringLiteral("=true\n")), 2);
}

TEST_F(LogSettingsTest, StatesAreEmptyBeforeTheSettingsAreOpen)
{
    LogSettings settings;
    EXPECT_TRUE(settings.logCategoryStates().isEmpty());
}

TEST_F(LogSettingsTest, ExtraRulesFollowTheCategoryRules)
{
    LogSettings settings;
    settings.readLogSettings(logPath_);
    // Qt lets the last matching rule win, so this beats c.front.*=false just because it comes
    // after it.
    settings.setLogFilterRules(QStringLiteral("c.front.nt=true\n"));
    EXPECT_TRUE(frontCategory().isDebugEnabled());
    EXPECT_FALSE(chatsCategory().isDebugEnabled());
}
