/*
 * Each overridden operation passes its own name and its parameters, as QVariants, to record(),
 * which appends a Call and then runs the test's callback, if one is set. The connection state,
 * retry flag and time delta are atomics; the call list, callback, SSL configuration and login data
 * share one mutex, because the component and the test may be on different threads. A test sets the
 * values and the callback first, runs the component, and then reads copies of the record. The
 * callback runs with the mutex released, so it may call back into this object.
 */
#pragma once

// A front connection that never connects: the hand-overs, connects and
// requests of the components above it are recorded in the order they reach
// it, and the test sets the connection state and the server time delta and
// emits the answers itself. A request's opaque is its first argument. Built
// on the real connection so that it has every operation. Header-only: only
// the tests that link the network layer use it.

#include "core/network/frontendconnection.h"

#include <QList>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>

class RecordingFrontendConnection : public FrontendConnection
{
public:
    // One recorded operation: the method's name and its parameters in the order in which record()
    // was given them.
    struct Call
    {
        QString name;
        QVariantList arguments;
    };

    RecordingFrontendConnection()
        : FrontendConnection(nullptr, nullptr, nullptr)
    {
    }

    // These three return what the test stored last. Recorded operations do not alter them, so a
    // component that has called connectToServer() still sees the old state until the test changes
    // it.
    ConnectionState connectionState() const override { return state_.load(); }
    bool willRetryOnItsOwn() const override { return retryDue_.load(); }
    qint64 serverTimeDelta() const override { return serverTimeDelta_.load(); }
    // Returns a copy made under the mutex, as the configuration is an object that cannot be read
    // atomically while another thread replaces it.
    QSslConfiguration sslConfiguration() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sslConfiguration_;
    }

    // The setters from here on only leave a record; the value is not stored, and a test finds it
    // in the arguments of the call.
    void setDeviceHash(qint64 hash) override { record("setDeviceHash", {hash}); }
    void setDeviceName(const QByteArray& name) override { record("setDeviceName", {name}); }
    void setDeviceUniqueHash(const QByteArray& hash) override { record("setDeviceUniqueHash", {hash}); }
    void setClientInfo(const QByteArray& info) override { record("setClientInfo", {info}); }
    void setCommandAfterConnect(int command) override { record("setCommandAfterConnect", {command}); }
    // All seven values are recorded in parameter order, so the login is argument 4 and the
    // password proof argument 5, counting from 0. The certificate variant below has the same first
    // five.
    void prepareForPasswordLogin(qint64 deviceHash, const QByteArray& clientInfo, const QByteArray& deviceUniqueHash,
                                 const QByteArray& deviceName, const QByteArray& login,
                                 const QByteArray& passwordProof, const QByteArray& twoFACode) override
    {
        record("prepareForPasswordLogin",
               {deviceHash, clientInfo, deviceUniqueHash, deviceName, login, passwordProof, twoFACode});
    }
    void prepareForCertLogin(qint64 deviceHash, const QByteArray& clientInfo, const QByteArray& deviceUniqueHash,
                             const QByteArray& deviceName, const QByteArray& login, const QByteArray& privateKeyPem,
                             const QByteArray& certificatePem) override
    {
        record("prepareForCertLogin",
               {deviceHash, clientInfo, deviceUniqueHash, deviceName, login, privateKeyPem, certificatePem});
    }

    // Neither of these two changes the state or emits anything. A test that wants the connect to
    // succeed calls changeState() itself, for example from the callback.
    void connectToServer() override { record("connectToServer", {}); }
    void disconnectAndStopTrying() override { record("disconnectAndStopTrying", {}); }
    void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) override
    {
        record("sendCheckLoginV2", {opaqueData, loginHash});
    }
    void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& login,
                                        const QByteArray& passwordDigest) override
    {
        record("sendNewUserLoginWithoutCaptcha", {opaqueData, login, passwordDigest});
    }
    void sendNewUserV2(quint64 opaqueData, const QByteArray& credential, const QByteArray& passwordDigest,
                       int loginType) override
    {
        record("sendNewUserV2", {opaqueData, credential, passwordDigest, loginType});
    }
    void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) override
    {
        record("sendContinueSessionV2", {opaqueData, sessionId});
    }
    void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) override
    {
        record("sendNewUserVerify", {opaqueData, verifyCode});
    }
    void sendRepeatCode(quint64 opaqueData) override { record("sendRepeatCode", {opaqueData}); }
    void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq, const QByteArray& encCertReq) override
    {
        record("sendCertReq", {opaqueData, loginCertReq, encCertReq});
    }
    void sendCertMake(quint64 opaqueData, quint64 reqId) override { record("sendCertMake", {opaqueData, reqId}); }
    void setClientBuild(int build) override { record("setClientBuild", {build}); }
    // The kind is widened to int, so the recorded argument is compared with an int and not with a
    // quint8.
    void setClientKind(quint8 kind) override { record("setClientKind", {int(kind)}); }
    void setOwnCertificatesHash(qint64 hash) override { record("setOwnCertificatesHash", {hash}); }
    void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey, const QByteArray& newKeyVerificationCode,
                              const QByteArray& oldKeyVerificationCode) override
    {
        record("sendSetAccount2FAKey", {opaqueData, secretKey, newKeyVerificationCode, oldKeyVerificationCode});
    }
    void sendIsTwoFAEnabled(quint64 opaqueData) override { record("sendIsTwoFAEnabled", {opaqueData}); }
    void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                 const QByteArray& newPassword) override
    {
        record("sendChangeLoginPassword", {opaqueData, oldPassword, newPassword});
    }
    // Each info is stored whole with fromValue(), unlike the lists below that are broken into
    // plain values; a test gets it back with value<ChatFirstMessagesInfo>().
    void sendMoveChatDeviceHorizons(quint64 opaqueData, const QList<ChatFirstMessagesInfo>& infos) override
    {
        QVariantList horizons;
        for (const ChatFirstMessagesInfo& info : infos)
            horizons.append(QVariant::fromValue(info));
        // The list is wrapped in a QVariant to remain one argument: two infos give {opaque, [info,
        // info]}, with two arguments and not three.
        record("sendMoveChatDeviceHorizons", {opaqueData, QVariant(horizons)});
    }

    // Here the first argument is the list of opaques and not a single one: cancelling 7 and 9 is
    // recorded as one argument, [7, 9]. The earlier calls with those opaques stay in the record,
    // and an answer the test emits for them is not held back.
    void cancelRequests(const QList<quint64>& opaqueDatas) override
    {
        QVariantList opaques;
        for (quint64 opaque : opaqueDatas)
            opaques.append(opaque);
        record("cancelRequests", {QVariant(opaques)});
    }
    void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) override
    {
        record("sendGetChatInfoByChatUrl", {opaqueData, url});
    }
    void sendWhichUrl(quint64 opaqueData, const QByteArray& url, const QByteArray& normalizedUrl) override
    {
        record("sendWhichUrl", {opaqueData, url, normalizedUrl});
    }
    void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url, int timeout) override
    {
        record("sendGetPreviewForUrl", {opaqueData, url, timeout});
    }
    void updateChatLastReadPtr(quint64 opaqueData, qint64 chatId, qint64 lastReadMessageId) override
    {
        record("updateChatLastReadPtr", {opaqueData, chatId, lastReadMessageId});
    }
    void sendSetChatsLastReadServiceMessageForDevice(
        quint64 opaqueData, const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) override
    {
        QVariantList pairs;
        // Each pair is wrapped in its own QVariant, because streaming a bare QVariantList into
        // another appends its elements. The pairs (5, a) and (6, b) become [[5, a], [6, b]] and
        // not [5, a, 6, b].
        for (const auto& pair : serviceMessageLastReadPointers)
            pairs << QVariant(QVariantList{pair.first, pair.second});
        record("sendSetChatsLastReadServiceMessageForDevice", {opaqueData, QVariant(pairs)});
    }
    void sendDeleteMessages(quint64 opaqueData, const QList<DeletedMessage>& messages, bool deleteEverywhere) override
    {
        QVariantList list;
        // Only the sender hash and the sender's message id of each message are kept, as a
        // two-element list; a test cannot see other fields here.
        for (const DeletedMessage& message : messages)
            list << QVariant(QVariantList{message.senderHash, message.senderMessageId});
        record("sendDeleteMessages", {opaqueData, QVariant(list), deleteEverywhere});
    }
    void getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) override
    {
        record("getModifiedChatsInfoV4", {opaqueData, time});
    }
    void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) override
    {
        record("setModifiedChatsInfoTimestamp", {timestamp});
    }
    void sendSMAPIRenewToken(quint64 opaqueData) override { record("sendSMAPIRenewToken", {opaqueData}); }
    void sendGetOwnEncryptionCerts(quint64 opaqueData) override { record("sendGetOwnEncryptionCerts", {opaqueData}); }
    // The hash of known certificates is signed here and unsigned in the group variant below, and
    // each is recorded with its own signedness, which matters when a test compares large values.
    void sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                  qint64 hashOfKnownCertificates) override
    {
        record("sendGetEncryptionCertsV4", {opaqueData, receiverLogin, hashOfKnownCertificates});
    }
    void sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                       quint64 hashOfKnownCertificates) override
    {
        record("sendGetGroupEncryptionCertsV4", {opaqueData, serverGroupId, hashOfKnownCertificates});
    }
    void getChatUnreadMessageCount(quint64 opaqueData, quint64 chatId) override
    {
        record("getChatUnreadMessageCount", {opaqueData, chatId});
    }

    // Test side.
    void setSslConfiguration(const QSslConfiguration& configuration)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sslConfiguration_ = configuration;
    }
    // Changes what connectionState() returns without emitting a signal; it suits a state that
    // should be in place before the component looks.
    void setConnectionState(ConnectionState state) { state_.store(state); }
    // As if the connection's own reconnect timer ran, after a failed connect.
    void setRetryDue(bool due) { retryDue_.store(due); }
    void setServerTimeDelta(qint64 delta) { serverTimeDelta_.store(delta); }
    // Sets the state and reports it as the connection does.
    void changeState(ConnectionState state)
    {
        // The state is stored before the signal goes out, so a slot that calls connectionState()
        // already sees the new value. Directly connected slots run on the caller's thread, before
        // this returns.
        state_.store(state);
        emit callbackConnectionStateChanged(state);
    }
    void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) override
    {
        record("sendStartCall", {opaqueData, calleeLoginHash});
    }
    void sendAcceptCall(quint64 opaqueData, qint64 callId) override { record("sendAcceptCall", {opaqueData, callId}); }
    // This and the other call operations without an opaque have the call id, or the group call id,
    // as their first argument.
    void sendCallBusy(qint64 callId) override { record("sendCallBusy", {callId}); }
    void sendCallReject(qint64 callId) override { record("sendCallReject", {callId}); }
    void sendCallClientError(qint64 callId) override { record("sendCallClientError", {callId}); }
    void sendStartGroupCall(quint64 opaqueData, qint64 groupId) override
    {
        record("sendStartGroupCall", {opaqueData, groupId});
    }
    void sendGetGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId) override
    {
        record("sendGetGroupCallActiveMembers", {opaqueData, groupCallId});
    }
    void sendRequestGroupCallEncryptionKey(qint64 groupCallId) override
    {
        record("sendRequestGroupCallEncryptionKey", {groupCallId});
    }
    void sendGetGroupCallServerKeys(qint64 groupCallId) override { record("sendGetGroupCallServerKeys", {groupCallId}); }
    void sendGetGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                             const QByteArray& encryptionKey) override
    {
        record("sendGetGroupCallEncryptionKeyResult", {groupCallId, loginHash, deviceHash, encryptionKey});
    }
    // Runs after each recorded call, on the thread that made it: a scripted
    // server answers there.
    void setOnCall(std::function<void(const Call&)> onCall)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onCall_ = std::move(onCall);
    }
    // Returns what setOptionalLoginData() stored, or an empty array before that; reading it is not
    // recorded.
    QByteArray optionalLoginData() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return optionalLoginData_;
    }
    void setOptionalLoginData(const QByteArray& data)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        optionalLoginData_ = data;
    }

    // Returns a copy, so a test can go through it while other threads keep adding calls.
    QList<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The names alone, in recorded order and with repeats, for tests that check a sequence and not
    // its arguments.
    QStringList callNames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList names;
        for (const Call& call : calls_)
            names << call.name;
        return names;
    }
    // The last call of that name; an empty call when there is none.
    Call lastCall(const QString& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Searches from the end, so with the names a, b, a a search for "a" returns the entry at
        // index 2. An empty list starts at -1 and skips the loop.
        for (int i = calls_.size() - 1; i >= 0; --i) {
            if (calls_[i].name == name)
                return calls_[i];
        }
        return Call();
    }
    // Empties the call list only. The callback, the state and the off-thread flag stay, so
    // calledOnlyOnOwnThread() still covers the calls made before.
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    // Whether every call ran on the connection's own thread.
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

protected:
    // Nothing to connect to: only the component's own state.
    bool doInitialize() override { return CoreComponent::doInitialize(); }
    void doDeinitialize() override { CoreComponent::doDeinitialize(); }

private:
    // The one path to the record. It may run on several threads at once; the order in the list is
    // the order in which they get the mutex.
    void record(const char* name, const QVariantList& arguments)
    {
        // thread() is the thread this object belongs to. The check comes first, so the flag is
        // already set when the callback runs.
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
        std::function<void(const Call&)> onCall;
        const Call call{QString::fromLatin1(name), arguments};
        {
            // The call is added before the callback runs, so the callback finds it in calls(). If
            // the callback causes another operation, that one lands after it. The callback is
            // copied here so that setOnCall() on another thread cannot replace it during the run.
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.append(call);
            onCall = onCall_;
        }
        // Runs outside the lock, because the mutex is not recursive: a callback that called
        // lastCall() or triggered a new request would otherwise lock it twice on the same thread.
        if (onCall)
            onCall(call);
    }

    // Atomic because the component may read it on its own thread while the test sets it. It starts
    // as not connected, so a test has to raise the state first if the component needs a
    // connection.
    std::atomic<ConnectionState> state_{NotConnected};
    std::atomic<qint64> serverTimeDelta_{0};
    std::atomic<bool> retryDue_{false};
    std::atomic<bool> calledOffThread_{false};
    // Guards the four members below it; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    QList<Call> calls_;
    QSslConfiguration sslConfiguration_;
    QByteArray optionalLoginData_;
    std::function<void(const Call&)> onCall_;
};
