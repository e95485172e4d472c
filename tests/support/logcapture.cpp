#include "support/logcapture.h"

#include <mutex>

namespace {
// Guards the active capture: a line from another thread is recorded entirely
// before the capture goes, or not at all. Never destroyed, as lines may come
// until the process ends.
std::mutex& activeLogCaptureMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}
LogCapture* activeLogCapture = nullptr;
}  // namespace

LogCapture::LogCapture(const char* category, QtMsgType type)
    : category_(category)
    , type_(type)
{
    std::lock_guard<std::mutex> lock(activeLogCaptureMutex());
    activeLogCapture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::LogCapture()
    : type_(QtDebugMsg)
    , everything_(true)
{
    std::lock_guard<std::mutex> lock(activeLogCaptureMutex());
    activeLogCapture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // A handler still running on another thread holds the mutex until it is
    // done with this object; later ones find no capture.
    std::lock_guard<std::mutex> lock(activeLogCaptureMutex());
    qInstallMessageHandler(previous_);
    activeLogCapture = nullptr;
}

QStringList LogCapture::lines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::lock_guard<std::mutex> active(activeLogCaptureMutex());
    LogCapture* capture = activeLogCapture;
    if (capture && capture->everything_) {
        std::lock_guard<std::mutex> lock(capture->mutex_);
        capture->lines_ << QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ")
                               + text;
        return;
    }
    if (!capture || type != capture->type_ || !context.category || capture->category_ != context.category)
        return;
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->lines_ << text;
}
