#include "support/logcapture.h"

#include <atomic>

namespace {
std::atomic<LogCapture*> activeLogCapture{nullptr};
}

LogCapture::LogCapture(const char* category, QtMsgType type)
    : category_(category)
    , type_(type)
{
    activeLogCapture.store(this);
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::LogCapture()
    : type_(QtDebugMsg)
    , everything_(true)
{
    activeLogCapture.store(this);
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    activeLogCapture.store(nullptr);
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
    LogCapture* capture = activeLogCapture.load();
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
