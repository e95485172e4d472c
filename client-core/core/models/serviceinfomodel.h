/*
 * Declares a model whose state falls into three groups: secrets read on demand, each paired with a
 * loaded flag; token uploads, tracked by a flag and a table of running requests; and a mark for
 * the background period. Public calls change this state, and the private slots settle it when the
 * API answers or the core state changes. Apart from the atomic mark it is plain data without a
 * lock, so calls belong on the model's own thread.
 */
#pragma once

#include "core/controllers/onlinechangedetector.h"
#include "core/models/keyvaluesectionproxy.h"
#include "core/models/serviceinfomodelinterface.h"

#include <QHash>

#include <atomic>
#include <memory>

class NetworkManagerInterface;
class QThread;
class ServiceInfoApiInterface;

namespace CoreApi {
class CoreStateGeneratedInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

namespace zorvek::settings {
class Settings;
}

// Passes the server's service notices on, tells the server about background
// and foreground, uploads push tokens (again at every return online while one
// waits), and keeps the short PIN and the biometric key in its section of the
// container's settings. Starts before the container opens: the two secrets
// are read on first use. Neither is ever logged.
class ServiceInfoModel : public ServiceInfoModelInterface, public KeyValueSectionProxy
{
    Q_OBJECT

public:
    // The thread, the network manager and the settings may be null; without the API or the state
    // dispatcher doInitialize fails.
    ServiceInfoModel(const std::shared_ptr<QThread>& thread, std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
                     std::shared_ptr<LocalSettingsStorage> settingsStorage,
                     std::shared_ptr<NetworkManagerInterface> networkManager,
                     std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                     std::shared_ptr<zorvek::settings::Settings> settings);
    ~ServiceInfoModel() override;

    void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) override;
    void requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) override;
    void didEnterBackground() override;
    void didEnterForeground() override;

    QString getShortPin() override;
    bool setShortPin(const QString& pin) override;
    bool checkShortPin(const QString& pin) override;
    bool hasShortPin() override;
    bool setBiometricKey(const QString& key) override;
    bool hasBiometricKey() override;
    QString getBiometricKey() override;

    bool checkFrontendMode() override;
    QString getServerTextMark() override;
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                           const QString& userProperties) override;

public slots:
    void onCallbackNetworkFree();

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onSaveTokenV2Result(qulonglong opaqueData, qulonglong resultCode);
    void onNeedRepeatAuthorization(int reason);

private:
    // What an upload needs when its answer arrives: the type selects the settings keys, and the
    // token is the text then recorded as uploaded.
    struct PendingTokenUpload
    {
        CoreApi::PushTokenType type;
        QString token;
    };

    // Push tokens go through these two to the general settings, unlike the secrets, which use the
    // section of the base class.
    QString settingsText(const QString& key) const;
    void setSettingsText(const QString& key, const QString& value);
    void sendToken(CoreApi::PushTokenType type, const QString& token);
    void sendWaitingToken(CoreApi::PushTokenType type);

    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    std::shared_ptr<NetworkManagerInterface> networkManager_;
    // True from didEnterBackground until didEnterForeground or deinitialization, whether or not
    // the server has been told.
    std::atomic<bool> backgroundPending_{false};
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<zorvek::settings::Settings> settings_;
    QString shortPin_;
    // Kept apart from the text, because an empty PIN is a valid result of a read.
    bool shortPinLoaded_ = false;
    QString biometricKey_;
    bool biometricKeyLoaded_ = false;
    OnlineChangeDetector online_;
    // Lets a return online skip the settings when nothing waits. Cleared when the last running
    // upload is answered, also by a failure.
    bool tokensToUpload_ = false;
    // Running uploads by the id that requestSaveTokenV2 of the API returned.
    QHash<qulonglong, PendingTokenUpload> pendingTokenUploads_;
};
