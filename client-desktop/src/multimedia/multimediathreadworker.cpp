#include "multimediathreadworker.h"

MultimediaThreadWorker::MultimediaThreadWorker(QObject* parent) : QObject(parent)
{
    connect(this, &MultimediaThreadWorker::stateChanged, this, &MultimediaThreadWorker::onStateChanged);
}

void MultimediaThreadWorker::setState(int state)
{
    if (m_state.exchange(state) != state)
        emit stateChanged();
}

void MultimediaThreadWorker::onStateChanged()
{
    if (state() == Error)
        emit error();
}
