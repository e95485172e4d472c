#include "core/components/postfunc.h"
#include "core/components/safeqthread.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/logging.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QLoggingCategory>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace {

Q_LOGGING_CATEGORY(lcWriterTest, "c.utils.ut")

class CDebugToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
        setLogStreamVerbosity(-1);  // keep the error stream quiet
        platform_ = std::make_shared<TestPlatform>();
        ASSERT_TRUE(platform_->isValid());
    }
    void TearDown() override
    {
        setFileLoggingEnabled(false);
        setLogStreamVerbosity(0);
        QLoggingCategory::setFilterRules(QString());
    }

    QStringList fileLines() const
    {
        QFile file(platform_->logFilePath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    std::shared_ptr<TestPlatform> platform_;
};

// The text after the time stamp and category of a formatted line.
QString textOf(const QString& line)
{
    const QString marker = QStringLiteral("c.utils.ut ");
    const int at = line.indexOf(marker);
    return at < 0 ? line : line.mid(at + marker.size());
}

}  // namespace

namespace {

constexpr int kLines = 1000;

void logFromTwoThreads()
{
    auto logLines = [](char thread) {
        for (int i = 0; i < kLines; ++i)
            qCDebug(lcWriterTest, "thread %c line %d", thread, i);
    };
    std::thread first(logLines, 'a');
    std::thread second(logLines, 'b');
    first.join();
    second.join();
}

// Every line of both threads, each thread's lines in the order logged.
void expectBothThreadsComplete(const QStringList& lines)
{
    int nextA = 0;
    int nextB = 0;
    for (const QString& line : lines) {
        const QString text = textOf(line);
        if (text == QStringLiteral("thread a line %1").arg(nextA))
            ++nextA;
        else if (text == QStringLiteral("thread b line %1").arg(nextB))
            ++nextB;
        else if (text.startsWith(QStringLiteral("thread ")))
            ADD_FAILURE() << "out of order: " << text.toStdString();
    }
    EXPECT_EQ(nextA, kLines);
    EXPECT_EQ(nextB, kLines);
}

}  // namespace

TEST_F(CDebugToolsTest, TwoThreadsLoggingConcurrentlyLoseNoLine)
{
    setFileLoggingEnabled(true);
    auto tools = std::make_unique<CDebugTools>(platform_);
    EXPECT_EQ(CDebugTools::instance(), tools.get());
    logFromTwoThreads();

    // The writer thread gets everything into the file while the tools live.
    auto threadLinesInFile = [this] { return fileLines().filter(QStringLiteral("c.utils.ut thread ")).size(); };
    QDeadlineTimer deadline(20000);
    while (threadLinesInFile() < 2 * kLines && !deadline.hasExpired())
        QThread::msleep(5);
    expectBothThreadsComplete(fileLines());
    tools.reset();
    EXPECT_EQ(CDebugTools::instance(), nullptr);
}

TEST_F(CDebugToolsTest, AtMostOneFlushIsPendingWhileTheWriterIsBusy)
{
    setFileLoggingEnabled(true);
    CDebugTools tools(platform_);

    // Let the flush of the start-up line finish, then hold the writer thread
    // so that every line arrives while one flush waits.
    postFuncAndWait(tools.writerThread()->contextObject(), [] {});
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    postFunc(tools.writerThread(), [&gate] { std::lock_guard<std::mutex> wait(gate); });
    const quint64 flushesBefore = CDebugTools::flushCount();
    logFromTwoThreads();
    EXPECT_EQ(CDebugTools::pendingLineCount(), 2 * kLines);
    held.unlock();

    QDeadlineTimer deadline(20000);
    while (CDebugTools::flushCount() == flushesBefore && !deadline.hasExpired())
        QThread::msleep(2);
    EXPECT_EQ(CDebugTools::flushCount() - flushesBefore, 1u);
    EXPECT_EQ(CDebugTools::pendingLineCount(), 0);
    expectBothThreadsComplete(fileLines());
}

TEST_F(CDebugToolsTest, LinesHandedOverBeforeTheFileOpensComeFirst)
{
    setFileLoggingEnabled(true);
    CDebugTools::appendLogLine(QStringLiteral("early one"));
    CDebugTools::appendLogLine(QStringLiteral("early two"));
    {
        CDebugTools tools(platform_);
        qCDebug(lcWriterTest) << "after open";
    }
    const QStringList lines = fileLines();
    const int one = lines.indexOf(QStringLiteral("early one"));
    const int two = lines.indexOf(QStringLiteral("early two"));
    int breakpad = -1;
    int after = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (textOf(lines[i]) == QStringLiteral("BreakPad: checkCrashes"))
            breakpad = i;
        if (textOf(lines[i]) == QStringLiteral("after open"))
            after = i;
    }
    ASSERT_GE(one, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(two, one + 1);
    EXPECT_GT(breakpad, two);
    EXPECT_GT(after, breakpad);
}

TEST_F(CDebugToolsTest, FileLoggingOffBuffersNothingAndLeavesNoFile)
{
    {
        QFile stale(platform_->logFilePath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("previous run\n");
    }
    setFileLoggingEnabled(false);
    const int pendingBefore = CDebugTools::pendingLineCount();
    {
        CDebugTools tools(platform_);
        qCDebug(lcWriterTest) << "not for the file";
        EXPECT_EQ(CDebugTools::pendingLineCount(), pendingBefore);
    }
    EXPECT_FALSE(QFile::exists(platform_->logFilePath()));
}

TEST_F(CDebugToolsTest, WithoutAWriterTheBufferIsBoundedAndDropsAreCounted)
{
    setFileLoggingEnabled(true);
    const int pendingBefore = CDebugTools::pendingLineCount();
    const quint64 droppedBefore = CDebugTools::droppedLineCount();
    const int extra = 25;
    const int toHandOver = CDebugTools::kMaxUnwrittenLines - pendingBefore + extra;
    for (int i = 0; i < toHandOver; ++i)
        CDebugTools::appendLogLine(QStringLiteral("no writer %1").arg(i));
    EXPECT_EQ(CDebugTools::pendingLineCount(), CDebugTools::kMaxUnwrittenLines);
    EXPECT_EQ(CDebugTools::droppedLineCount() - droppedBefore, static_cast<quint64>(extra));

    // The kept lines (the oldest) are written once a writer exists; while it
    // does, nothing is dropped.
    {
        CDebugTools tools(platform_);
        for (int i = 0; i < extra; ++i)
            qCDebug(lcWriterTest, "with writer %d", i);
    }
    const QStringList lines = fileLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("no writer 0")));
    EXPECT_FALSE(lines.contains(QStringLiteral("no writer %1").arg(toHandOver - 1)));
    int withWriter = 0;
    for (const QString& line : lines)
        withWriter += textOf(line).startsWith(QStringLiteral("with writer ")) ? 1 : 0;
    EXPECT_EQ(withWriter, extra);
    EXPECT_EQ(CDebugTools::droppedLineCount() - droppedBefore, static_cast<quint64>(extra));
}

TEST_F(CDebugToolsTest, LinesAfterShutdownWaitInTheBufferAndAreNeverWritten)
{
    setFileLoggingEnabled(true);
    { CDebugTools tools(platform_); }
    const QStringList written = fileLines();
    const int pendingBefore = CDebugTools::pendingLineCount();
    qCDebug(lcWriterTest) << "after shutdown";
    EXPECT_EQ(CDebugTools::pendingLineCount(), pendingBefore + 1);
    EXPECT_EQ(fileLines(), written);
}
