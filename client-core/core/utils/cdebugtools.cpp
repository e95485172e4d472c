#include "core/utils/cdebugtools.h"

#include "core/utils/utilslog.h"
#include "core/components/platforminterface.h"
#include "core/components/safeqthread.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/logging.h"

#include "core/utils/coreconstants.h"
#include "core/utils/privatefiles.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringList>
#include <QTextStream>

#include <atomic>
#include <thread>

namespace {

// Process-wide state of the writer; it outlives every instance, so lines may
// arrive before the first and after the last one.
struct WriterState
{
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    QStringList pending;
    QString logFilePath;
    // Set while an instance lives whose log file is open.
    std::shared_ptr<SafeQThread> writer;
    // True: no flush is pending, so the next line may request one.
    std::atomic<bool> flushIdle{true};
    std::atomic<quint64> dropped{0};
    std::atomic<quint64> flushes{0};
};

WriterState& state()
{
    // Never destroyed: lines may still be logged during static destruction.
    static auto* writerState = new WriterState;
    return *writerState;
}

// Held only for an append, a pointer copy or a list swap, never across I/O.
class SpinLocker
{
public:
    SpinLocker()
    {
        while (state().lock.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~SpinLocker() { state().lock.clear(std::memory_order_release); }
    SpinLocker(const SpinLocker&) = delete;
    SpinLocker& operator=(const SpinLocker&) = delete;
};

QStringList takePendingLines()
{
    QStringList lines;
    SpinLocker lock;
    lines.swap(state().pending);
    state().flushIdle.store(true);
    return lines;
}

}  // namespace

CDebugTools::CDebugTools(std::shared_ptr<CoreApi::PlatformInterface> platform)
    : platform_(std::move(platform))
{
    const QString path = platform_ ? platform_->logFilePath() : QString();
    logFile_.setFileName(path);

    {
        SpinLocker lock;
        state().logFilePath = path;
    }
    if (!path.isEmpty()) {
        setLogFileWriter(&CDebugTools::appendLogLine);
        qInstallMessageHandler(qtMessageHandler);
        QFile::remove(path);
    }

    const bool opened = isFileLoggingEnabled() && !path.isEmpty()
                        && logFile_.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
    if (opened)
        CoreApi::makePrivateFile(path);

    writerThread_ = std::make_shared<SafeQThread>(QByteArrayLiteral("DebugToolsThread"));
    writerThread_->moveToThread(writerThread_.get());
    writerThread_->start(QThread::LowestPriority);

    if (opened) {
        SpinLocker lock;
        state().flushIdle.store(true);
        state().writer = writerThread_;
    }

    qCDebug(lcUtils) << "BreakPad: checkCrashes";
}

CDebugTools::~CDebugTools()
{
    {
        SpinLocker lock;
        state().writer.reset();
    }
    writerThread_->quit();
    writerThread_->wait();

    // The writer has stopped with lines possibly still pending (a flush that
    // was queued but never run); write them here so the end of a run is kept.
    if (logFile_.isOpen()) {
        writeLines(takePendingLines());
        logFile_.close();
    }
    writerThread_.reset();
    platform_.reset();
}

void CDebugTools::appendLogLine(const QString& line)
{
    WriterState& s = state();
    std::shared_ptr<SafeQThread> writer;
    {
        SpinLocker lock;
        if (!s.writer && s.pending.size() >= kMaxUnwrittenLines) {
            s.dropped.fetch_add(1);
            return;
        }
        s.pending.append(line);
        writer = s.writer;
    }
    if (writer && s.flushIdle.exchange(false)) {
        // The instance outlives its writer thread, so it is alive whenever
        // this runs there.
        QMetaObject::invokeMethod(
            writer.get(),
            [] {
                if (CDebugTools* tools = CDebugTools::instance())
                    tools->flushLogFile();
            },
            Qt::QueuedConnection);
    }
}

void CDebugTools::flushLogFile()
{
    const QStringList lines = takePendingLines();
    if (!logFile_.isOpen()) {
        DCHECK(false) << "";
        return;
    }
    writeLines(lines);
}

void CDebugTools::writeLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QTextStream stream(&logFile_);
    stream.setCodec("UTF-8");
    for (const QString& line : lines)
        stream << line << Qt::endl;
    state().flushes.fetch_add(1);
}

int CDebugTools::pendingLineCount()
{
    SpinLocker lock;
    return state().pending.size();
}

quint64 CDebugTools::droppedLineCount() { return state().dropped.load(); }

quint64 CDebugTools::flushCount() { return state().flushes.load(); }
