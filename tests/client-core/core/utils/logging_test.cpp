/*
 * Tests how a log message travels: Qt passes it to the installed handler, which formats it, prints
 * it to stderr if the verbosity allows and hands it to the file writer if file logging is on.
 * DCHECK reports go to stderr at the tested verbosities and skip the file writer. The fixture puts
 * the handler and a collecting writer in place before each test and takes them out after it, as
 * these settings hold for the whole process.
 */
#include "core/utils/dcheckmessage.h"
#include "core/utils/logging.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(testUtilsCategory, "c.utils.ut")

QStringList g_fileLines;
// Stores into a global because a plain function cannot reach the fixture.
void collectLine(const QString& line) { g_fileLines.append(line); }

class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_fileLines.clear();
        // Messages of a category that is switched off do not reach the handler, so rules left by
        // another test could empty the output.
        QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
        previous_ = qInstallMessageHandler(qtMessageHandler);
        setLogFileWriter(&collectLine);
        setFileLoggingEnabled(true);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous_);
        setLogFileWriter(nullptr);
        setFileLoggingEnabled(false);
        setLogStreamVerbosity(0);
    }
    QtMessageHandler previous_ = nullptr;
};

const QString kTimeStamp = QStringLiteral(R"(\d{4}\.\d{2}\.\d{2}-\d{2}:\d{2}:\d{2}\.\d{3} )");

}  // namespace

TEST_F(LoggingTest, DCheckReportGoesToStderrOnlyAtEveryVerbosity)
{
    for (int verbosity : {0, 1, 2}) {
        setLogStreamVerbosity(verbosity);
        testing::internal::CaptureStderr();
        // __LINE__ + 1 names the line of the DCHECK just below, so nothing, not even a comment,
        // may come between the two.
        const int line = __LINE__ + 1;
        DCHECK(1 + 1 == 3) << "broken " << 42;
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "[DCHECK " + std::string(__FILE__) + ":" + std::to_string(line) + "]: broken 42\n")
            << "verbosity " << verbosity;
    }
    EXPECT_TRUE(g_fileLines.isEmpty());
}

TEST_F(LoggingTest, PassingDCheckPrintsNothing)
{
    setLogStreamVerbosity(2);
    testing::internal::CaptureStderr();
    DCHECK(true) << "never";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoggingTest, DCheckWithEmptyMessageKeepsItsPrefix)
{
    setLogStreamVerbosity(1);
    testing::internal::CaptureStderr();
    // As above, the DCHECK has to stay on the very next line.
    const int line = __LINE__ + 1;
    DCHECK(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[DCHECK " + std::string(__FILE__) + ":" + std::to_string(line) + "]: \n");
}

TEST_F(LoggingTest, DebugLineFormatAndVerbosity)
{
    setLogStreamVerbosity(2);
    testing::internal::CaptureStderr();
    qCDebug(testUtilsCategory).noquote() << "abc";
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kTimeStamp + QStringLiteral("c\\.utils\\.ut abc\n$"))
                    .match(out)
                    .hasMatch())
        << out.toStdString();

    setLogStreamVerbosity(1);
    testing::internal::CaptureStderr();
    qCDebug(testUtilsCategory).noquote() << "abc";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Both lines still reach the log file.
    ASSERT_EQ(g_fileLines.size(), 2);
    // The second line is the one held back from stderr. File lines end without the newline that
    // stderr gets.
    EXPECT_TRUE(g_fileLines.at(1).endsWith(QStringLiteral(" c.utils.ut abc")));
}

TEST_F(LoggingTest, DefaultCategoryHasNoCategoryPart)
{
    setLogStreamVerbosity(2);
    testing::internal::CaptureStderr();
    qInfo().noquote() << "plain";
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kTimeStamp + QStringLiteral("plain\n$")).match(out).hasMatch())
        << out.toStdString();
}

TEST_F(LoggingTest, VerbosityTable)
{
    // The columns are levels 0 to 4. A higher verbosity does not simply mean more output: 2 lets
    // all five levels through, 1 holds back level 0, 0 lets through just levels 1 and 4, and 3 and
    // -1 let nothing through.
    struct Row { int verbosity; bool levels[5]; };
    const Row rows[] = {
        {2, {true, true, true, true, true}},
        {1, {false, true, true, true, true}},
        {0, {false, true, false, false, true}},
        {3, {false, false, false, false, false}},
        {-1, {false, false, false, false, false}},
    };
    for (const Row& row : rows) {
        for (int level = 0; level < 5; ++level) {
            EXPECT_EQ(logStreamVerbosityLetsThrough(row.verbosity, level), row.levels[level])
                << "verbosity " << row.verbosity << " level " << level;
        }
    }
}

TEST_F(LoggingTest, QtWarningPrefixesAddTheFatalDCheck)
{
    setLogStreamVerbosity(2);
    const struct { const char* text; bool reported; } rows[] = {
        {"QObject: something odd", true},
        {"QMetaObject: no such method", true},
        {"QThread: destroyed", true},
        {"QEventLoop: cannot run", true},
        {"qobject: lower case", false},
        {"A QObject: not at start", false},
    };
    for (const auto& row : rows) {
        testing::internal::CaptureStderr();
        // The text is passed through "%s", so a percent sign in a row could not act as a format.
        qWarning("%s", row.text);
        const std::string out = testing::internal::GetCapturedStderr();
        const bool reported =
            out.find("]: Consider the last received warning message as a fatal one.\n") != std::string::npos;
        EXPECT_EQ(reported, row.reported) << row.text;
        // The warning itself is printed in every row, reported or not.
        EXPECT_NE(out.find(row.text), std::string::npos);
    }
}

TEST_F(LoggingTest, NothingReachesTheFileWriterWhileFileLoggingIsOff)
{
    setFileLoggingEnabled(false);
    setLogStreamVerbosity(5);
    qInfo("not kept");
    EXPECT_TRUE(g_fileLines.isEmpty());
}
