/*
 * Holds a worker's state, signals only real changes, and turns a change to Error into a separate
 * error signal, which fail() brings about after logging.
 */
#include "multimediathreadworker.h"

#include "ffmpegutils.h"

MultimediaThreadWorker::MultimediaThreadWorker(QObject* parent) : QObject(parent)
{
    connect(this, &MultimediaThreadWorker::stateChanged, this, &MultimediaThreadWorker::onStateChanged);
}

void MultimediaThreadWorker::setState(int state)
{
    // Swapping and comparing in one step means that setting the same state twice emits once.
    if (m_state.exchange(state) != state)
        emit stateChanged();
}

void MultimediaThreadWorker::onStateChanged()
{
    if (state() == Error)
        emit error();
}

void MultimediaThreadWorker::fail(const QLoggingCategory& category, const char* operation, const char* message, int code)
{
    if (code != 0)
        qCCritical(category) << operation << message << FFmpegUtils::errorText(code).constData();
    else
        qCCritical(category) << operation << message;
    setState(Error);
}
