#pragma once

#include "core/api/calls/callapibase.h"

namespace CoreApi {
class AccountModelInternalInterface;
}

// The call API of one-to-one calls: starts a call to a login hash, makes the
// context of a call that rings here, accepts, routes stop-ringing notices to
// the context with that server call id and tells the server why a call died.
class CallApi : public CallApiBase
{
    Q_OBJECT

public:
    CallApi(std::shared_ptr<CoreThread> ownThread, std::shared_ptr<CoreThread> callThread,
            std::shared_ptr<FrontendConnectionInterface> frontend,
            std::shared_ptr<CoreApi::AccountModelInternalInterface> account,
            std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher);
    ~CallApi() override;

    void startNewVoiceCall(CallEndPoint callEndPoint) override;
    void accept(CallContextPtr call) override;
    QString getVoiceCallInternalInfo() override;

signals:
    void callbackStopRinging(qulonglong callId, qulonglong result);

protected:
    bool doInitialize() override;

private slots:
    void onStartRinging(qint64 callId, const QByteArray& loginHash, qint64 callerDeviceHash);
    void onNewCallContextCreated(CallContextPtr call);
    void onCallDied(CallContextPtr call, CoreApi::CalledPartyReturnCode code);

private:
    CallContextPtr createCallContext(const CallEndPoint& endPoint, bool incoming);
    QByteArray loginResultCertificate() const;

    const std::shared_ptr<CoreApi::AccountModelInternalInterface> account_;
};
