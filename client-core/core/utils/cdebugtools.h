#pragma once

#include "core/utils/maybesingleton.h"

#include <QFile>
#include <QString>

#include <memory>

class SafeQThread;

namespace CoreApi {
class PlatformInterface;
}

// Owns the diagnostic side effects of the running client: installs the Qt
// message handler, owns the log file and writes buffered log lines into it on
// the low-priority thread "DebugToolsThread". Logging threads never wait for
// the disk: they append to a buffer and at most queue one flush.
class CDebugTools : public MaybeSingleton<CDebugTools>
{
public:
    explicit CDebugTools(std::shared_ptr<CoreApi::PlatformInterface> platform);
    ~CDebugTools();

    // Called by the message handler, on any thread, while file logging is on.
    static void appendLogLine(const QString& line);

    // Writes the pending lines; runs on the writer thread.
    void flushLogFile();

    // While no writer exists (the log file is not open, or after shutdown)
    // at most this many lines wait; the rest are dropped and counted.
    static constexpr int kMaxUnwrittenLines = 10000;
    static int pendingLineCount();
    static quint64 droppedLineCount();
    // Number of flushes that wrote lines into the file, for diagnostics.
    static quint64 flushCount();

    const std::shared_ptr<SafeQThread>& writerThread() const { return writerThread_; }

private:
    void writeLines(const QStringList& lines);

    std::shared_ptr<SafeQThread> writerThread_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    QFile logFile_;
};
