/*
 * Turns each Qt message into one time-stamped UTC line and sends it two ways: to stderr, filtered
 * by verbosity, and to a registered writer while file logging is on. The two are independent, so a
 * line that the verbosity holds back still reaches the writer. The switches are atomics because
 * the handler runs on whichever thread logs.
 */
#include "core/utils/logging.h"

#include "core/utils/dcheckmessage.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> g_verbosity{0};
std::atomic<bool> g_fileLogging{false};
std::atomic<LogFileWriter> g_writer{nullptr};

const char* const kFatalWarningPrefixes[] = {"QObject:", "QMetaObject:", "QThread:", "QEventLoop:"};

int streamLevelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevelDebug;
    case QtInfoMsg:
        return LogLevelInfo;
    case QtWarningMsg:
        return LogLevelWarning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevelCritical;
    }
    return LogLevelCritical;
}

}  // namespace

bool logStreamVerbosityLetsThrough(int verbosity, int level)
{
    // Not a simple threshold: at 0, levels 1 and 4 pass while a warning (2) or a critical message
    // (3) does not. Verbosities outside 0 to 2 print nothing.
    switch (verbosity) {
    case 2:
        return level >= 0 && level <= 4;
    case 1:
        return level >= 1 && level <= 4;
    case 0:
        return level == 1 || level == 4;
    default:
        return false;
    }
}

void writeLogLineToStderr(int level, const QByteArray& line)
{
    if (!logStreamVerbosityLetsThrough(g_verbosity.load(std::memory_order_relaxed), level))
        return;
    // One write per line keeps lines of different threads whole.
    QByteArray out = line;
    out.append('\n');
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
}

int logStreamVerbosity() { return g_verbosity.load(); }
void setLogStreamVerbosity(int verbosity) { g_verbosity.store(verbosity); }
bool isFileLoggingEnabled() { return g_fileLogging.load(); }
void setFileLoggingEnabled(bool enabled) { g_fileLogging.store(enabled); }
void setLogFileWriter(LogFileWriter writer) { g_writer.store(writer); }

QString formatLogLine(const QString& timeStamp, const char* category, const QString& text)
{
    // The time stamp brings its own trailing space; Qt's unnamed category, "default", is left out.
    QString line = timeStamp;
    if (category && *category && std::strcmp(category, "default") != 0)
        line += QStringLiteral("%1 ").arg(QString::fromUtf8(category));
    line += text;
    return line;
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QString timeStamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy.MM.dd-hh:mm:ss.zzz "));
    const QString line = formatLogLine(timeStamp, context.category, text);

    writeLogLineToStderr(streamLevelOf(type), line.toUtf8());

    if (g_fileLogging.load()) {
        // Loaded once into a local, so a writer cleared by another thread between test and call
        // cannot become a null call.
        if (LogFileWriter writer = g_writer.load())
            writer(line);
    }

    // Comes last, so the warning itself is already written when the check reports it.
    if (type == QtWarningMsg) {
        for (const char* prefix : kFatalWarningPrefixes) {
            if (text.startsWith(QLatin1String(prefix))) {
                DCHECK(false) << "Consider the last received warning message as a fatal one.";
                break;
            }
        }
    }
}
