#pragma once

#include "core/controllers/onlinechangedetector.h"
#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "core/utils/singleshottimer.h"

#include <atomic>
#include <memory>

class QThread;
class ServiceInfoModelInterface;

namespace CoreApi {
class CoreStateGeneratedInterface;
class CryptoContainer;
class StateDispatcherInterface;
}  // namespace CoreApi

// Online state and service warnings for the desktop, and the guard against
// work left running in the background: two minutes after the application
// went to the background (without coming back) every busy flag but the
// core's own phases is forced off and the flags are logged.
class ServiceInfoController : public CoreApi::ServiceInfoGeneratedInterface
{
    Q_OBJECT

public:
    static constexpr int backgroundWorkTimeoutMs = 120000;

    ServiceInfoController(const std::shared_ptr<QThread>& thread,
                          std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer,
                          std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel,
                          std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                          SingleShotTimer::Factory timerFactory = {});
    ~ServiceInfoController() override;

    void setPushToken(const QString& token, int type) override;
    int onlineStatus() override;
    bool setPincode(const QString& pin) override;
    bool checkPincode(const QString& pin) override;
    bool isPincodeSet() override;
    bool setBiometricKey(const QString& key) override;
    bool isBiometricKeySet() override;
    bool isFrontendConnected() override;
    QString serverTextMark() override;
    QString serverAddress() override;

public slots:
    void didEnterBackground(DidEnterBackgroundResultDelegate delegate) override;
    void didEnterForeground(DidEnterForegroundResultDelegate delegate) override;
    void addAnalyticsEvent(::CoreApi::AnalyticsEventType type, const QString& properties) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);

private:
    bool canReportBackground() const;
    void onBackgroundWorkTimeout();

    std::shared_ptr<CoreApi::CryptoContainer> cryptoContainer_;
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::atomic<int> onlineStatus_{0};
    OnlineChangeDetector online_;
    SingleShotTimer::Factory timerFactory_;
    std::unique_ptr<SingleShotTimer> backgroundTimer_;
};
