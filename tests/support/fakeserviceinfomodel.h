/*
 * Keeps a PIN, a biometric key and logs of calls in plain members. The two setters store first and
 * emit their change signal afterwards, so a directly connected slot that reads back gets the new
 * value. Token and analytics calls are appended in call order, while the background and foreground
 * calls are counted and passed on to the dispatcher if there is one.
 */
#pragma once

// The service-information model held in memory, for tests of the components
// built on it. Header-only: only tests that link the models use it.

#include "core/controllers/statedispatcherinterface.h"
#include "core/models/serviceinfomodelinterface.h"

#include <QList>
#include <QPair>

#include <memory>

class FakeServiceInfoModel : public ServiceInfoModelInterface
{
public:
    struct AnalyticsEvent
    {
        CoreApi::AnalyticsEventType type;
        QString properties;
        QString userProperties;
    };

    // With a dispatcher it switches ApplicationInBackground as the model does.
    explicit FakeServiceInfoModel(std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher = nullptr)
        : ServiceInfoModelInterface(true)
        , stateDispatcher_(std::move(stateDispatcher))
    {
    }

    void requestSaveAppleVoipToken(const QByteArray& token, qint64 salt) override
    {
        voipTokens.append(qMakePair(token, salt));
    }
    void requestSaveTokenV2(const QByteArray& token, CoreApi::PushTokenType type) override
    {
        savedTokens.append(qMakePair(token, type));
    }
    void didEnterBackground() override
    {
        // The count goes up with or without a dispatcher, which may be null.
        ++backgroundCalls;
        if (stateDispatcher_)
            stateDispatcher_->setApplicationInBackgroundState(true);
    }
    void didEnterForeground() override
    {
        ++foregroundCalls;
        if (stateDispatcher_)
            stateDispatcher_->setApplicationInBackgroundState(false);
    }

    QString getShortPin() override { return pin_; }
    bool setShortPin(const QString& pin) override
    {
        // Leaves before the store and the signal, so false means the old PIN still holds and no
        // slot ran.
        if (failStores)
            return false;
        // Copied before the overwrite because the signal carries both values; setting the same PIN
        // again still emits, with old and new equal.
        const QString old = pin_;
        pin_ = pin;
        emit callbackPincodeChanged(old, pin);
        return true;
    }
    bool checkShortPin(const QString& pin) override { return pin_ == pin; }
    // A null QString equals an empty one, so a PIN set to empty text counts as no PIN.
    bool hasShortPin() override { return !checkShortPin(QString()); }
    bool setBiometricKey(const QString& key) override
    {
        if (failStores)
            return false;
        key_ = key;
        // Sends the current PIN along with the new key; an empty key is stored and announced too,
        // after which hasBiometricKey is false.
        emit callbackBiometricKeyChanged(pin_, key);
        return true;
    }
    bool hasBiometricKey() override { return !key_.isEmpty(); }
    QString getBiometricKey() override { return key_; }

    bool checkFrontendMode() override { return frontendMode; }
    QString getServerTextMark() override { return serverTextMark; }
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                           const QString& userProperties) override
    {
        analyticsEvents.append({type, properties, userProperties});
    }

    // Stored values changed behind the signals' back, as a second process
    // or an earlier run would leave them.
    void presetPin(const QString& pin) { pin_ = pin; }
    void presetBiometricKey(const QString& key) { key_ = key; }

    // Affects just setShortPin and setBiometricKey; the preset methods still write while it is on.
    bool failStores = false;
    bool frontendMode = false;
    QString serverTextMark;
    int backgroundCalls = 0;
    int foregroundCalls = 0;
    QList<QPair<QByteArray, CoreApi::PushTokenType>> savedTokens;
    QList<QPair<QByteArray, qint64>> voipTokens;
    QList<AnalyticsEvent> analyticsEvents;

private:
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    QString pin_;
    QString key_;
};
