/*
 * Turns device requests into numbered sends on the front connection and routes the numbered
 * results back to the callers' callbacks. A request draws a number from nextOpaque, stores its
 * callback in the hash of its kind and hands the send to postFunc. The connection's signal later
 * returns that number with a result code, which a static method translates before
 * devicesModelAnswer removes and calls the callback. The signals are connected in doInitialize, so
 * it has to succeed before requests can be answered. Independently of this, currentDevice derives
 * the installation's id from a seed kept in the settings.
 */
#include "core/models/devicesmodel.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/components/dependentcomponents.h"
#include "core/components/platforminterface.h"
#include "core/components/postfunc.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcDevicesModel, "c.devcs.md")

const char kDevicesModelSection[] = "DeviceModel";
// Section and key together locate the stored seed; changing either gives an existing installation
// another id.
const char kDevicesModelSeedKey[] = "DeviceId";

// Removal reports this code as InvalidDeviceId; deviceListResult and updateDeviceNameResult give
// it no special meaning.
constexpr quint64 kDevicesModelInvalidDevice = 0x4000000200000027ull;

bool devicesModelNetworkFailure(quint64 result)
{
    return result == FrontendConnectionInterface::LocalResultDropped
        || result == FrontendConnectionInterface::LocalResultTimedOut
        || result == FrontendConnectionInterface::LocalResultWrongState;
}

// Calls and forgets the callback kept under the number; unknown numbers are
// answers to nothing.
template <typename Callback, typename... Args>
bool devicesModelAnswer(QHash<qulonglong, Callback>& requests, qulonglong opaqueData, Args... args)
{
    const auto found = requests.find(opaqueData);
    if (found == requests.end())
        return false;
    // Moved out and erased before the call, because a callback may start another request, and that
    // insert could rehash the table and invalidate found. A second result with the same number
    // then finds nothing.
    Callback callback = std::move(found.value());
    requests.erase(found);
    // Calling an empty std::function would throw; a request made without a callback still counts
    // as answered.
    if (callback)
        callback(args...);
    return true;
}

}  // namespace

namespace CoreApi {

DevicesModel::DevicesModel(const std::shared_ptr<QThread>& thread, std::shared_ptr<PlatformInterface> platform,
                           std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                           std::shared_ptr<LocalSettingsStorage> settingsStorage)
    : DeviceModelInterface(true)
    , frontendConnection_(std::move(frontendConnection))
    , platform_(std::move(platform))
    , settingsStorage_(std::move(settingsStorage))
{
    // The slots run in the thread the object belongs to, so the request hashes need no lock as
    // long as callers stay on it too.
    if (thread)
        moveToThread(thread.get());
    // Qt can queue a signal to another thread only if it knows the argument types by name.
    qRegisterMetaType<DeviceListResult>("CoreApi::DeviceListResult");
    qRegisterMetaType<DeviceRemoveResult>("CoreApi::DeviceRemoveResult");
    qRegisterMetaType<UpdateDeviceNameResult>("CoreApi::UpdateDeviceNameResult");
    qRegisterMetaType<QList<DeviceInfo>>("QList<DeviceInfo>");
}

DevicesModel::~DevicesModel() = default;

bool DevicesModel::doInitialize()
{
    // Checked before anything is connected, so a failed attempt leaves no connections that a retry
    // would double.
    if (!dependentComponentsReady({frontendConnection_.get()}))
        return false;
    using Front = FrontendConnectionInterface;
    Front* connection = frontendConnection_.get();
    connections_ << connect(connection, &Front::callbackDeviceList, this, &DevicesModel::onDeviceListReceived);
    connections_ << connect(connection, &Front::callbackDeviceRemoved, this, &DevicesModel::onDeviceRemoved);
    connections_ << connect(connection, &Front::callbackCurrentDeviceNameUpdatedWithResult, this,
                            &DevicesModel::onCurrentDeviceNameUpdatedWithResult);
    return DeviceModelInterface::doInitialize();
}

// A result that arrives after this finds no entry and is ignored by devicesModelAnswer.
void DevicesModel::doDeinitialize()
{
    // Pending callbacks are dropped uncalled: their callers are going away.
    listRequests_.clear();
    removeRequests_.clear();
    renameRequests_.clear();
    DeviceModelInterface::doDeinitialize();
}

void DevicesModel::requestDeviceList(DeviceListCallback callback)
{
    const qulonglong opaque = frontendConnection_->nextOpaque();
    qCDebug(lcDevicesModel).noquote() << objectName() << "requestDeviceList" << opaque;
    // Stored before the send is posted, so that even a very quick answer finds its callback.
    listRequests_.insert(opaque, std::move(callback));
    FrontendConnectionInterface* connection = frontendConnection_.get();
    postFunc(connection, [connection, opaque] { connection->sendGetDeviceList(opaque); }, "sendGetDeviceList");
}

void DevicesModel::removeDevice(qlonglong devHash, DeviceRemoveCallback callback)
{
    const qulonglong opaque = frontendConnection_->nextOpaque();
    qCDebug(lcDevicesModel).noquote() << objectName() << "removeDevice" << opaque << devHash;
    removeRequests_.insert(opaque, std::move(callback));
    FrontendConnectionInterface* connection = frontendConnection_.get();
    postFunc(connection, [connection, opaque, devHash] { connection->sendRemoveDevice(devHash, opaque); },
             "sendRemoveDevice");
}

void DevicesModel::updateCurrentDeviceName(const QString& name, UpdateDeviceNameCallback callback)
{
    const qulonglong opaque = frontendConnection_->nextOpaque();
    qCDebug(lcDevicesModel).noquote() << objectName() << "updateCurrentDeviceName" << opaque;
    renameRequests_.insert(opaque, std::move(callback));
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // Converted up front: the lambda may run after the caller's name is gone, so it carries its
    // own bytes.
    const QByteArray utf8 = name.toUtf8();
    postFunc(connection, [connection, opaque, utf8] { connection->sendUpdateCurrentDeviceName(opaque, utf8); },
             "sendUpdateCurrentDeviceName");
}

CurrentDeviceInfo DevicesModel::currentDevice()
{
    CurrentDeviceInfo info;
    // The same seed hashes to the same id, so only the seed needs storing. The first call may
    // write it to the settings.
    info.deviceId = ApiV2::positiveCityHash64(deviceIdSeed());
    if (platform_) {
        info.name = platform_->deviceName();
        info.profileId = platform_->profileId().toUtf8();
    }
    return info;
}

QByteArray DevicesModel::deviceIdSeed()
{
    QByteArray seed;
    if (settingsStorage_)
        seed = settingsStorage_->getValue(QString::fromLatin1(kDevicesModelSection),
                                          QString::fromLatin1(kDevicesModelSeedKey))
                   .toByteArray();
    if (!seed.isNull())
        return seed;
    if (!unstoredSeed_.isNull())
        return unstoredSeed_;

    const QString deviceName = platform_ ? platform_->deviceName() : QString();
    // A device named pc at millisecond 1000 gets the seed pc1000. The time separates installations
    // with equal names, and a later rename does not touch a stored seed.
    seed = deviceName.toUtf8() + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    const bool stored = settingsStorage_
        && settingsStorage_->setValue(QString::fromLatin1(kDevicesModelSection),
                                      QString::fromLatin1(kDevicesModelSeedKey), seed, false);
    if (!stored) {
        qCWarning(lcDevicesModel).noquote() << objectName() << "currentDevice"
                                            << "the device id seed is kept for this run only";
        // Without this copy the next call would take a new timestamp and so report another id.
        unstoredSeed_ = seed;
    }
    return seed;
}

DeviceListResult DevicesModel::deviceListResult(quint64 result)
{
    if (result == 0)
        return DeviceListResult::Success;
    return devicesModelNetworkFailure(result) ? DeviceListResult::NetworkFailure : DeviceListResult::Failure;
}

DeviceRemoveResult DevicesModel::deviceRemoveResult(quint64 result)
{
    if (result == 0)
        return DeviceRemoveResult::Success;
    if (result == kDevicesModelInvalidDevice)
        return DeviceRemoveResult::InvalidDeviceId;
    return devicesModelNetworkFailure(result) ? DeviceRemoveResult::NetworkFailure : DeviceRemoveResult::Failure;
}

UpdateDeviceNameResult DevicesModel::updateDeviceNameResult(quint64 result)
{
    if (result == 0)
        return UpdateDeviceNameResult::Success;
    return devicesModelNetworkFailure(result) ? UpdateDeviceNameResult::NetworkFailure
                                              : UpdateDeviceNameResult::Failure;
}

void DevicesModel::onDeviceListReceived(qulonglong opaqueData, qulonglong result, QList<DeviceInfo> devList)
{
    // The list is passed on whatever the result is, so the callback has to look at the result
    // first.
    devicesModelAnswer(listRequests_, opaqueData, deviceListResult(result), devList);
}

// The last argument is ignored; the result code alone decides the answer.
void DevicesModel::onDeviceRemoved(qulonglong opaqueData, qulonglong result, int)
{
    devicesModelAnswer(removeRequests_, opaqueData, deviceRemoveResult(result));
}

void DevicesModel::onCurrentDeviceNameUpdatedWithResult(qulonglong opaqueData, qulonglong result)
{
    devicesModelAnswer(renameRequests_, opaqueData, updateDeviceNameResult(result));
}

}  // namespace CoreApi
