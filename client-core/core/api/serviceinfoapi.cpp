/*
 * Stands between the core's callers and the front connection, which lives on a thread of its own.
 * Requests go down as invocations by method name or, where the caller needs an answer or
 * completion, as blocking calls with a time limit. Notices come up through the connections made in
 * doInitialize: client settings pass through onClientSettingsResult, which picks out the channel
 * list, and the others are relayed signal to signal. The connection has to be initialised before
 * this component, and the request methods rely on the pointer that doInitialize has checked.
 */
#include "core/api/serviceinfoapi.h"

#include "core/components/blockingcall.h"
#include "core/components/corethread.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/dcheckmessage.h"

Q_LOGGING_CATEGORY(lcServiceInfoApi, "c.srinf.ap")

namespace {

// Limits how long a blocking call waits for its function to start on the connection's thread; once
// started, the function is awaited to its end.
constexpr int kServiceInfoBlockingCallMs = 30000;
constexpr uchar kServiceInfoTestingContour = 1;

}  // namespace

ServiceInfoApi::ServiceInfoApi(const std::shared_ptr<CoreThread>& thread,
                               std::shared_ptr<FrontendConnectionInterface> frontendConnection)
    : ServiceInfoApiInterface(true)
    , frontendConnection_(std::move(frontendConnection))
{
    // Slots reached through automatic connections run on the thread the object belongs to. Without
    // a thread the component stays on the one that constructed it.
    if (thread)
        moveToThread(thread.get());
    // Arguments that cross threads are copied by the meta-object system, which looks their types
    // up by name. The strings therefore have to match the spelling in the slot signatures and
    // Q_ARG uses, such as EPushTokenType in requestSaveTokenV2.
    qRegisterMetaType<CoreApi::PushTokenType>("CoreApi::PushTokenType");
    qRegisterMetaType<EPushTokenType>("EPushTokenType");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

ServiceInfoApi::~ServiceInfoApi() = default;

bool ServiceInfoApi::doInitialize()
{
    FrontendConnectionInterface* connection = frontendConnection_.get();
    if (!connection) {
        DCHECK(false) << "an instance of a dependent core component has not been created";
        return false;
    }
    // Returning false before the first connect leaves nothing to undo, and initialize() passes the
    // failure on to its caller.
    if (!connection->isInitialized()) {
        DCHECK(false) << "an instance of a dependent core component has not been initialized";
        return false;
    }
    using Front = FrontendConnectionInterface;
    // Each connection is kept in connections_ so that the base class can cut it at
    // de-initialisation; one left out would survive, and a second initialisation would then
    // deliver its notice twice.
    connections_ << connect(connection, &Front::callbackFirewallWarning, this,
                            &ServiceInfoApiInterface::callbackFirewallWarning);
    connections_ << connect(connection, &Front::callbackSaveAppleVoipTokenResult, this,
                            &ServiceInfoApiInterface::callbackSaveAppleVoipTokenResult);
    connections_ << connect(connection, &Front::callbackSaveTokenV2Result, this,
                            &ServiceInfoApiInterface::callbackSaveTokenV2Result);
    connections_ << connect(connection, &Front::callbackClientVersionNotSupported, this,
                            &ServiceInfoApiInterface::callbackClientVersionNotSupported);
    connections_ << connect(connection, &Front::callbackDeviceDeletedByUser, this,
                            &ServiceInfoApiInterface::callbackDeviceDeletedByUser);
    connections_ << connect(connection, &Front::callbackNeedRepeatAuthorization, this,
                            &ServiceInfoApiInterface::callbackNeedRepeatAuthorization);
    // This one ends in a slot instead of a signal, because the settings map has to be reduced to a
    // channel list before anyone is told.
    connections_ << connect(connection, &Front::callbackClientSettingsResult, this, &ServiceInfoApi::onClientSettingsResult);
    // The model and the UI-facing controller relay this notice; without it
    // the user is never told that another device took the session over.
    connections_ << connect(connection, &Front::callbackConnectionPreempted, this,
                            &ServiceInfoApiInterface::callbackConnectionPreempted);
    // The base call sets the initialised flag, so it comes last: isInitialized() turns true when
    // the relays are already in place.
    return ServiceInfoApiInterface::doInitialize();
}

quint8 ServiceInfoApi::pushTokenKind(CoreApi::PushTokenType type)
{
    // Only the Huawei token has a kind of its own; the others, Default
    // included, are the ordinary kind 0.
    return type == CoreApi::PushTokenType::Huawei ? PushTokenHuawei : PushTokenDefault;
}

QString ServiceInfoApi::pushTokenTypeName(CoreApi::PushTokenType type)
{
    switch (type) {
    case CoreApi::PushTokenType::Default:
        return QStringLiteral("Default");
    case CoreApi::PushTokenType::Voip:
        return QStringLiteral("Voip");
    case CoreApi::PushTokenType::Huawei:
        return QStringLiteral("Huawei");
    }
    // Reached by a value cast from outside the three enumerators; the switch has no default case,
    // which lets compilers warn when a new enumerator is not handled.
    return QStringLiteral("::CoreApi::PushTokenType(<Invalid>)");
}

void ServiceInfoApi::requestSaveAppleVoipToken(QByteArray token, qint64 salt)
{
    // The token itself is never logged.
    qCDebug(lcServiceInfoApi) << "requestSaveAppleVoipToken";
    // Opaque 0: the connection draws a fresh one.
    QMetaObject::invokeMethod(frontendConnection_.get(), "sendSaveAppleVoipToken", Q_ARG(quint64, 0),
                              Q_ARG(QByteArray, token), Q_ARG(qint64, salt));
}

quint64 ServiceInfoApi::requestSaveTokenV2(QByteArray token, qint64 salt, CoreApi::PushTokenType type)
{
    qCDebug(lcServiceInfoApi).noquote() << "requestSaveTokenV2" << pushTokenTypeName(type);
    // Voip and Default both become PushTokenDefault here, so the log line above is where the two
    // can still be told apart.
    const EPushTokenType kind = EPushTokenType(pushTokenKind(type));
    // Drawn before the request is handed over, so the caller gets the number at once and can match
    // it with the opaqueData of callbackSaveTokenV2Result.
    const quint64 opaque = frontendConnection_->nextOpaque();
    QMetaObject::invokeMethod(frontendConnection_.get(), "sendSaveDeviceTokenV2", Q_ARG(quint64, opaque),
                              Q_ARG(EPushTokenType, kind), Q_ARG(QByteArray, token), Q_ARG(qint64, salt));
    return opaque;
}

void ServiceInfoApi::didEnterBackground()
{
    qCDebug(lcServiceInfoApi) << Q_FUNC_INFO;
    emit callbackDidEnterBackground();
    // Queued even if the caller shares the connection's thread, so the method returns before the
    // connection changes its reconnecting mode. The signal has been emitted by then.
    QMetaObject::invokeMethod(frontendConnection_.get(), "backgroundReconnectiongMode", Qt::QueuedConnection);
}

void ServiceInfoApi::didEnterForeground()
{
    qCDebug(lcServiceInfoApi) << Q_FUNC_INFO;
    emit callbackDidEnterForeground();
    QMetaObject::invokeMethod(frontendConnection_.get(), "connectAndStartReconnectingIfNeed", Qt::QueuedConnection);
}

bool ServiceInfoApi::isTester()
{
    // The connection changes it on its own thread.
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // This initial value is also the answer when the call could not start in time: false then
    // means either "not a tester" or "not known".
    bool tester = false;
    invokeBlockedQueuedConnectionWithoutDeadlock(
        connection, [connection] { return connection->isTester(); }, &tester, kServiceInfoBlockingCallMs);
    return tester;
}

QString ServiceInfoApi::textMark()
{
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // Stays empty when the connection's thread does not take the call within the limit.
    QString mark;
    invokeBlockedQueuedConnectionWithoutDeadlock(
        connection, [connection] { return connection->textMark(); }, &mark, kServiceInfoBlockingCallMs);
    return mark;
}

void ServiceInfoApi::setReservedOption(int value)
{
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // Blocks although there is no result, so that the option is already set when this returns. A
    // call that timed out is cancelled and will not set it later.
    invokeBlockedQueuedConnectionWithoutDeadlock(
        connection, [connection, value] { connection->setReservedOption(value); }, kServiceInfoBlockingCallMs);
}

void ServiceInfoApi::addAnalyticsEvent(int, QString, QString)
{
}

QStringList ServiceInfoApi::channelsToSubscribe(const QMap<QString, QString>& clientSettings, uchar contourInfo)
{
    // Contour 1 reads the testing key and any other value the ordinary one, with no fallback
    // between them. With only channelsToSubscribe = "a b" in the map, contour 0 gives "a" and "b",
    // and contour 1 gives an empty list.
    const QString key = contourInfo == kServiceInfoTestingContour ? QStringLiteral("channelsToSubscribeTesting")
                                                                 : QStringLiteral("channelsToSubscribe");
    // An empty value names no channel (split would give one empty name).
    const QString value = clientSettings.value(key);
    if (value.isEmpty())
        return QStringList();
    // Every space separates, so that two in a row give an empty entry.
    return value.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void ServiceInfoApi::onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contourInfo, qulonglong,
                                            bool)
{
    const QStringList channels = channelsToSubscribe(clientSettings, contourInfo);
    // Settings without channels emit nothing, so listeners are not told of an empty list. The hash
    // and the changed flag are ignored: the same settings arriving again emit the same channels
    // again.
    if (!channels.isEmpty())
        emit callbackChannelsToSubscribeReceived(channels);
}
