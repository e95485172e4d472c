/*
 * Reads the answers to device requests, all of which start with an opaque and a result. The device
 * list is read record by record and passed to the connection as a whole; the other four codes
 * carry nothing more and share one length check and one watchdog removal before each emits its own
 * signal. A malformed body returns before any of this takes effect.
 */
#include "core/network/frontdeviceresultshandler.h"

#include "core/network/deviceinfo.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

// Ends in an open stream expression, so a caller can append more values, as the device list does
// with its count. The opaque and the result are logged in hexadecimal.
#define DEVICE_RESULT_LOG(name)                                                                                   \
    qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName() << name << "opaque:"        \
                                                         << QString::number(opaque, 16) << "result:"            \
                                                         << QString::number(result, 16)

QVector<quint16> FrontDeviceResultsHandler::commands() const
{
    return {DeviceNameUpdatedResult, DeviceListResult, DeviceRemovedResult, SaveAppleVoipTokenResult,
            MessagingErrorInfoResult};
}

bool FrontDeviceResultsHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    const quint64 opaque = body.readUInt64();
    const quint64 result = body.readUInt64();

    if (command == DeviceListResult) {
        QList<DeviceInfo> devices;
        // The smallest device takes 38 bytes (8 + 8 + 4 + 13 + 4 + 1).
        const int count = body.readCount(MinDeviceInfoSize);
        for (int i = 0; i < count && body.ok(); ++i) {
            DeviceInfo device;
            device.read(body);
            devices.append(device);
        }
        // A list that does not read leaves the cached one as it was.
        if (!body.finishedExactly())
            return false;
        DEVICE_RESULT_LOG("processGetDeviceListResult") << "count:" << devices.size();
        // This branch returns before the shared removeWatchDog() below: the opaque goes to
        // processDeviceList() together with the result and the list.
        connection.processDeviceList(opaque, result, devices);
        return true;
    }

    // Exactly 16 bytes are expected here, the opaque and the result.
    if (!body.finishedExactly())
        return false;
    connection.removeWatchDog(opaque);
    switch (command) {
    case DeviceNameUpdatedResult:
        DEVICE_RESULT_LOG("processUpdateCurrentDeviceNameResult");
        emit connection.callbackCurrentDeviceNameUpdatedWithResult(opaque, result);
        break;
    case DeviceRemovedResult:
        DEVICE_RESULT_LOG("FrontendConnection::processRemoveDeviceResult");
        emit connection.callbackDeviceRemoved(opaque, result, 1);
        break;
    case SaveAppleVoipTokenResult:
        DEVICE_RESULT_LOG("processSaveAppleVoipToken");
        emit connection.callbackSaveAppleVoipTokenResult(opaque, result);
        break;
    case MessagingErrorInfoResult:
        DEVICE_RESULT_LOG("processSendMessagingErrorInfoResult");
        emit connection.callbackSendMessagingErrorInfoResult(opaque, result);
        break;
    default:
        break;
    }
    return true;
}

#undef DEVICE_RESULT_LOG
