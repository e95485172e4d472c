/*
 * Ties a repository to the starts of the core: attachCore tries to connect the core signals at
 * once, and onCoreServiceStarted retries at each start until one attempt has succeeded, then runs
 * coreHasStarted. detachCore cuts the connections again.
 */
#include "repositories/corerepository.h"

#include "core/utils/dcheckmessage.h"

#include <QThread>

CoreRepository::CoreRepository(std::shared_ptr<CoreService> core, const QString& name, QObject* parent)
    : QObject(parent)
    , core_(core)
{
    setObjectName(name);
}

CoreRepository::~CoreRepository() { detachCore(); }

void CoreRepository::attachCore()
{
    if (const std::shared_ptr<CoreService> core = core_.lock())
        connect(core.get(), &CoreService::coreStarted, this, &CoreRepository::onCoreServiceStarted);
    coreSignalsConnected_ = connectCoreSignals();
}

void CoreRepository::detachCore()
{
    // The relay goes first: its detach waits for a forwarded call in progress, which disconnecting
    // alone would not do.
    relay_->detach();
    for (const QMetaObject::Connection& connection : qAsConst(coreConnections_))
        QObject::disconnect(connection);
    coreConnections_.clear();
}

void CoreRepository::onCoreServiceStarted()
{
    if (!coreSignalsConnected_)
        coreSignalsConnected_ = connectCoreSignals();
    coreHasStarted();
}

void CoreRepository::checkCoreThread(const QObject& manager)
{
    DCHECK(manager.thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
}

void CoreRepository::logInvalidRequest(const QLoggingCategory& category, const char* signature)
{
    qCCritical(category) << signature << "Invalid request";
}
