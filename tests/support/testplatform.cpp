#include "support/testplatform.h"

#include "core/components/networklistenerinterface.h"

#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>

TestPlatform::TestPlatform()
    : dataRoot_(dir_.path())
    , logFilePath_(dir_.path() + QStringLiteral("/logs/debug.log"))
{
    QDir().mkpath(dataRoot_ + QStringLiteral("/logs"));
}

TestPlatform::TestPlatform(const QString& dataRoot)
    : dataRoot_(dataRoot)
    , logFilePath_(dataRoot + QStringLiteral("/logs/debug.log"))
{
    // The member has already created its temporary directory, which goes unused when the caller
    // supplies the root.
    dir_.remove();
    QDir().mkpath(dataRoot_ + QStringLiteral("/logs"));
}

TestPlatform::~TestPlatform() = default;

void TestPlatform::connectNetworkListener(std::shared_ptr<CoreApi::NetworkListenerInterface> listener)
{
    QMutexLocker lock(&mutex_);
    listener_ = listener;
}

QList<NetIfaceInfo> TestPlatform::networkConfigurations()
{
    NetIfaceInfo info;
    info.id = 1;
    info.bearer = online_.load() ? 2 : 0;
    info.isDefault = true;
    return {info};
}

void TestPlatform::setOnline(bool online)
{
    // The flag starts true, so a first setOnline(true) notifies nobody.
    if (online_.exchange(online) == online)
        return;
    std::shared_ptr<CoreApi::NetworkListenerInterface> listener;
    {
        // Released before the call below, which runs immediately if the listener lives on this
        // thread and may re-enter connectNetworkListener.
        QMutexLocker lock(&mutex_);
        listener = listener_.lock();
    }
    auto* object = dynamic_cast<QObject*>(listener.get());
    if (!object)
        return;
    // A queued call must not prolong the listener's life; it does nothing once the listener is
    // gone.
    std::weak_ptr<CoreApi::NetworkListenerInterface> weak = listener;
    QMetaObject::invokeMethod(object, [weak, online] {
        if (auto l = weak.lock())
            online ? l->networkOnline() : l->networkOffline();
    });
}
