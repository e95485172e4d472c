#include "core/controllers/statedispatcher.h"

#include "core/components/corethread.h"
#include "core/controllers/state.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcState, "c.state.  ")

namespace CoreApi {

StateDispatcher::StateDispatcher(const std::shared_ptr<CoreThread>& thread)
    : StateDispatcherInterface(false)
    , bits_(State::CoreStopped)
{
    if (thread)
        moveToThread(thread.get());
    static const int type = qRegisterMetaType<std::shared_ptr<CoreStateGeneratedInterface>>(
        "std::shared_ptr<CoreApi::CoreStateGeneratedInterface>");
    QMetaType::registerTypedef("std::shared_ptr<CoreStateGeneratedInterface>", type);
}

bool StateDispatcher::setOnlineState(bool online)
{
    return online ? transition(State::Online, State::ConnectingToFrontend) : changeBit(State::Online, false);
}

bool StateDispatcher::setConnectingToFrontendState(bool connecting)
{
    return changeBit(State::ConnectingToFrontend, connecting);
}

bool StateDispatcher::setWritingContainerFileState(bool writing)
{
    return changeBit(State::WritingContainerFile, writing);
}

std::shared_ptr<CoreStateGeneratedInterface> StateDispatcher::currentState() const
{
    const quint32 bits = bits_.load();
    return std::make_shared<State>(bits, bits);
}

bool StateDispatcher::changeBit(quint32 bit, bool on)
{
    quint32 before = bits_.load();
    quint32 after = 0;
    do {
        after = on ? (before | bit) : (before & ~bit);
        if (after == before)
            return false;
    } while (!bits_.compare_exchange_weak(before, after));
    auto snapshot = std::make_shared<State>(after, before);
    qCDebug(lcState).noquote() << objectName() << snapshot->describeChange();
    emit callbackStateChanged(snapshot);
    return true;
}

bool StateDispatcher::transition(quint32 setMask, quint32 clearMask)
{
    quint32 before = bits_.load();
    quint32 after = 0;
    do {
        after = (before | setMask) & ~clearMask;
        if (after == before)
            return false;
    } while (!bits_.compare_exchange_weak(before, after));
    emit callbackStateChanged(std::make_shared<State>(after, before));
    return true;
}

}  // namespace CoreApi
