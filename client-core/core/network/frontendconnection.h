/*
 * Declares a client connection to a front server over a QSslSocket: login data, timers, request
 * senders, and the handlers that turn answers into signals. A tracked request passes startRequest,
 * which checks the state rule and registers a watchdog under the request's opaque, before its
 * packet is built and written. Incoming bytes go through readPackets and dispatchPacket to process
 * methods such as processDeviceList, which stores the answer, removes the watchdog and emits the
 * result. The opaque is therefore the key that ties request, watchdog and result signal together.
 * Only the three atomic fields are meant for reading from other threads; the plain members have no
 * such protection.
 */
#pragma once

#include "core/network/connectionhelper.h"
#include "core/network/frontcommandtable.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/frontendtimings.h"
#include "core/network/frontpacketreader.h"
#include "core/network/frontpartialpackets.h"
#include "core/network/frontrequesttimeouts.h"
#include "core/network/frontsendqueue.h"
#include "core/network/frontstaterule.h"
#include "core/utils/secretbytes.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <atomic>
#include <memory>
#include <type_traits>

// Forward declarations are enough because these types appear here only as references or inside
// shared_ptr and weak_ptr, neither of which needs a complete type to be declared as a member or
// parameter. Code that calls into them has to include their headers.
class CoreThread;
class FrontBodyReader;
class NetworkManagerInterface;
struct FrontLoginResult;

namespace CoreApi {
class StateDispatcher;
}

namespace zorvek::settings {
class Settings;
}

// This only declares the category function; exactly one source file has to define it with
// Q_LOGGING_CATEGORY, or the program does not link.
Q_DECLARE_LOGGING_CATEGORY(lcFrontendConnection)

class FrontendConnection : public FrontendConnectionInterface, public ConnectionHelper<FrontendConnection>
{
    Q_OBJECT

public:
    // An opaque identifies a watchdog, so the two fixed ids have to differ from each other and
    // from the opaque of any pending request. Neither may become 0 either, because startRequest
    // takes 0 as the wish for a fresh opaque.
    static constexpr quint64 ConnectWatchDogOpaque = 0xA0A0A0A0A0A0A0A0ull;
    static constexpr quint64 LoginWatchDogOpaque = 0xA5A5A5A5A5A5A5A5ull;
    static constexpr quint16 KeepAliveCommand = 0x0815;
    static constexpr quint16 ServerKeepAliveCommand = 0x0816;

    // Without a settings store the request time-outs keep their built-in
    // values; with one, the keyed ones are read from it here.
    FrontendConnection(const std::shared_ptr<CoreThread>& thread,
                       const std::shared_ptr<NetworkManagerInterface>& networkManager,
                       std::shared_ptr<CoreApi::StateDispatcher> stateDispatcher,
                       std::shared_ptr<zorvek::settings::Settings> settings = nullptr);
    ~FrontendConnection() override;

    static const QLoggingCategory& logCategory() { return lcFrontendConnection(); }

    // Takes effect at the next initialisation.
    void setTimings(const FrontendTimings& timings);
    const FrontendTimings& timings() const { return timings_; }
    // Needs no initialisation to take effect, unlike setTimings: the account senders read
    // timeouts_ at the moment they are called and pass the value on as a plain int. A request that
    // has already been registered was given its number earlier and does not see the change.
    void setRequestTimeouts(const FrontRequestTimeouts& timeouts) { timeouts_ = timeouts; }
    const FrontRequestTimeouts& requestTimeouts() const { return timeouts_; }

    ConnectionState connectionState() const override { return connectionState_; }
    void setServerAddress(const QString& address) override { serverAddress_ = address; }
    void setServerPort(quint16 port) override { serverPort_ = port; }
    void setLogin(const QByteArray& login) override;
    void setSpareInt(int value) override { spareInt_ = value; }
    void setDeviceHash(qint64 hash) override { deviceHash_ = hash; }
    void setClientInfo(const QByteArray& info) override { clientInfo_ = info; }
    void setDeviceUniqueHash(const QByteArray& hash) override { deviceUniqueHash_ = hash; }
    void setOwnCertificatesHash(qint64 hash) override { ownCertificatesHash_ = hash; }
    void setDeviceName(const QByteArray& name) override { deviceName_ = name; }
    // Secrets go through replaceSecret instead of a plain assignment. QByteArray is implicitly
    // shared, so assigning would merely drop this object's reference to the old buffer and leave
    // its bytes in memory. The two-factor code and the private key follow the same rule, and a new
    // secret field should too.
    void setPassword(const QByteArray& password) override { CoreApi::replaceSecret(password_, password); }
    void setTwoFACode(const QByteArray& code) override { CoreApi::replaceSecret(twoFACode_, code); }
    void setClientKind(quint8 kind) override { clientKind_ = kind; }
    void setClientBuild(int build) override { clientBuild_ = build; }
    // The literal 4 has to stay equal to the tester kind that processClientSettings stores when
    // the server reports the testing contour. If one of them changes alone, callbackNowYouTester
    // is emitted while this still returns false.
    bool isTester() const override { return clientKind_ == 4; }
    // The value is dropped on purpose of the signature alone: the interface requires the method,
    // but no field changes, so a call has no effect on later requests.
    void setReservedOption(int) override {}
    // Stored as UTF-8 bytes and not as QString, so the field is ready for a byte stream and its
    // size counts bytes: a text of three Cyrillic letters takes 6.
    void setSpareText(const QString& text) override { spareText_ = text.toUtf8(); }
    QSslConfiguration sslConfiguration() const override;
    void setCommandAfterConnect(int command) override;
    void setLoginCertificateData(const QByteArray& pem) override { certificate_ = pem; }
    void setLoginPrivateKeyData(const QByteArray& pem) override { CoreApi::replaceSecret(privateKey_, pem); }
    void prepareForPasswordLogin(qint64 deviceHash, const QByteArray& clientInfo, const QByteArray& deviceUniqueHash,
                                 const QByteArray& deviceName, const QByteArray& login,
                                 const QByteArray& passwordProof, const QByteArray& twoFACode) override;
    // The first five parameters match prepareForPasswordLogin, but the last two are the private
    // key and then the certificate. Both are QByteArray, so swapping them compiles without a
    // warning and puts the key into the field that is not handled as a secret.
    void prepareForCertLogin(qint64 deviceHash, const QByteArray& clientInfo, const QByteArray& deviceUniqueHash,
                             const QByteArray& deviceName, const QByteArray& login, const QByteArray& privateKeyPem,
                             const QByteArray& certificatePem) override;
    QByteArray optionalLoginData() const override { return optionalLoginData_; }
    quint8 deviceCount() const override { return deviceCount_; }
    void applySslConfiguration(const QString& host) override;
    QByteArray loginHash() const override { return loginHash_; }
    FrontendConnectionState state() const override { return state_; }
    int spareCount() const override { return spareCount_; }
    QHostAddress localAddress() const override;
    QHostAddress peerAddress() const override;
    QString spareString() const override { return spareString_; }
    quint8 clientKind() const override { return clientKind_; }
    QString textMark() const override { return textMark_; }
    int clientBuild() const override { return clientBuild_; }
    void setLocalAddress(const QHostAddress& address) override { localAddress_ = address; }
    // Both base classes offer a nextOpaque, and this override makes the interface's one answer
    // with the helper's. The qualification is essential: an unqualified call would find this
    // method again and recurse until the stack runs out.
    quint64 nextOpaque() override { return ConnectionHelper<FrontendConnection>::nextOpaque(); }
    qint64 serverTimeDelta() const override { return serverTimeDelta_.load(); }

    // Envelope senders of the request builders.
    void sendSinglePacket(quint64 opaque, quint16 command, int part, const QByteArray& data);
    bool sendPartialPacket(quint64 opaque, quint16 command, const QByteArray& payload);
    int queuedPartCount() const { return sendQueue_.size(); }
    // The timer pointer starts as null, so it is tested first; before the timer exists the answer
    // is simply false. The other timer getters use the same pattern and can be called on a
    // connection that has not been initialised.
    bool isSendBufferTimerActive() const { return sendBufferTimer_ && sendBufferTimer_->isActive(); }

    // The start of every request that expects a result: the state rule, then
    // the watchdog (opaque 0 draws a fresh one into opaque). On a refusal the
    // report gets the opaque and the local result, and false is returned:
    // nothing may be sent. The report also ends a watchdog that times out or
    // is dropped.
    using FailureReport = std::function<void(quint64 opaque, quint64 result)>;
    // The opaque is an in-out parameter, so the packet must be built after this call. With 0
    // passed in, the watchdog is registered under the freshly drawn number; a packet built earlier
    // would carry 0, and its answer could not be matched to that watchdog. The return value has to
    // be checked, since false means the failure is already reported and nothing may be written.
    bool startRequest(quint64& opaque, FrontStateRule rule, int timeoutMs, const QString& name,
                      const FailureReport& report, WatchDog::ResultHandler resultHandler = nullptr);
    // The same, reporting through a result signal (opaque, result, ...) whose
    // further arguments get their default values.
    template <typename... Args>
    bool startRequest(quint64& opaque, FrontStateRule rule, int timeoutMs, const QString& name,
                      void (FrontendConnectionInterface::*signal)(quint64, quint64, Args...),
                      WatchDog::ResultHandler resultHandler = nullptr)
    {
        // Wraps the signal in a FailureReport, so the refusal, the time-out and the dropped
        // watchdog all reach the receiver through the signal that also carries the real answer.
        // The lambda captures this because the report can run long after the sender has returned.
        return startRequest(
            opaque, rule, timeoutMs, name,
            [this, signal](quint64 failedOpaque, quint64 result) {
                // Args is deduced from the signal's signature and may contain reference types,
                // which cannot be created from nothing; decay_t strips the reference and const.
                // For a signal (quint64, quint64, const QByteArray&, bool) the extra arguments
                // become QByteArray() and bool(), so a failure arrives with an empty array and
                // false. A type without a default constructor would not compile here.
                emit(this->*signal)(failedOpaque, result, std::decay_t<Args>()...);
            },
            std::move(resultHandler));
    }
    // One ready-built request packet on the socket.
    void writePacket(const QByteArray& packet);

    // Used by the command handlers.
    void processNonce(const QByteArray& nonce);
    void processPswdLoginResult(const FrontLoginResult& result);
    void processMultiPartResult(quint64 opaque, qint8 part, const QByteArray& chunk);
    // Reads one part (opaque, part index, chunk) of a packet without watchdog;
    // true with the opaque and the joined payload when it completed the
    // packet. False also for a malformed part (body.finishedExactly() tells),
    // which leaves the table as it was.
    bool joinPacketParts(quint64 commandKey, FrontBodyReader& body, quint64& opaque, QByteArray& joined);
    int partialPacketCount() const { return partialPackets_.pendingCount(); }

    // Account, session, device and settings results.
    // The device list of the last device-list result.
    const QList<DeviceInfo>& deviceList() const { return deviceList_; }
    // Returns a reference to the live map, which processClientSettings replaces when it sees new
    // settings. A caller that keeps the values across a return to the event loop should copy them;
    // with Qt's implicit sharing the copy is cheap.
    const QMap<QString, QString>& cachedClientSettings() const { return cachedClientSettings_; }
    // The hash is kept as qint64 and handed out unsigned. The round trip preserves the bits:
    // 0xFFFFFFFFFFFFFFFF is stored as -1 and comes back as the same unsigned value, so comparing
    // the result with a server hash works.
    qulonglong clientSettingsHash() const { return qulonglong(clientSettingsHash_); }
    void processDeviceList(quint64 opaque, quint64 result, const QList<DeviceInfo>& devices);
    void processClientSettings(quint8 contourInfo, const QMap<QString, QString>& settings, qulonglong hash);
    void processConnectionPreempted(const QByteArray& otherDeviceName);

    qint64 lastLoginResult() const { return lastLoginResult_; }
    int commandAfterConnect() const { return commandAfterConnect_; }
    int reconnectGuard() const { return reconnectGuard_; }
    bool isReconnectTimerActive() const { return reconnectTimer_ && reconnectTimer_->isActive(); }
    bool willRetryOnItsOwn() const override
    {
        // All three conditions are needed. An active timer alone is not a promise to retry,
        // because the guard may hold a value other than 3, and stopReconnecting_ outranks a timer
        // that is still running. With the timer active and the guard at 2 the answer is false; at
        // 3 it is true unless reconnecting was stopped.
        return isReconnectTimerActive() && reconnectGuard_ == 3 && !stopReconnecting_;
    }
    // Reads the interval the timer is set to, not the time left, and gives 0 while no timer
    // exists. Use isReconnectTimerActive to learn whether a retry is pending.
    int reconnectInterval() const { return reconnectTimer_ ? reconnectTimer_->interval() : 0; }

public slots:
    void disconnectFromHost() override;
    void connectToServer() override;
    void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) override;
    void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) override;
    void sendConfirmReceivingDeviceDeleted();
    void disconnectAndStopTrying() override;
    void backgroundReconnectiongMode() override;
    void connectAndStartReconnectingIfNeed() override;
    void startReconnectTimer(int period, bool addRandomness = false);
    void stopReconnectTimer();
    void cancelRequests(const QList<quint64>& opaqueDatas) override;
    void setCachedClientSettings(const QMap<QString, QString>& settings, quint64 hash);
    void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) override;
    // Registration, sign-up check and passwords.
    void sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2, int loginType) override;
    void sendNewUserV2(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                       int loginType) override;
    void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                        const QByteArray& param2) override;
    void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) override;
    // With the default 0 startRequest draws the opaque. The parameter is passed by value, so the
    // caller never sees that number and learns it from callbackCodeResent only; pass a nonzero
    // opaque when the request has to be matched or cancelled. Default arguments follow the static
    // type, so a call through the interface uses the default declared there.
    void sendRepeatCode(quint64 opaqueData = 0) override;
    void sendChangeCaptcha(quint64 opaqueData = 0) override;
    void sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                 const QByteArray& newPassword) override;
    // Certificates, tokens and two-factor.
    void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq, const QByteArray& encCertReq) override;
    void sendCertMake(quint64 opaqueData, quint64 reqId) override;
    // Takes no hash, unlike sendGetEncryptionCertsV4, because the hash of the known certificates
    // comes from ownCertificatesHash_. Call setOwnCertificatesHash first if that value has
    // changed, or the request still carries the earlier one.
    void sendGetOwnEncryptionCerts(quint64 opaqueData) override;
    void sendGetContentCert(quint64 opaqueData) override;
    void sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                  qint64 hashOfKnownCertificates) override;
    void sendSMAPIRenewToken(quint64 opaqueData) override;
    void sendIsTwoFAEnabled(quint64 opaqueData) override;
    void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey, const QByteArray& newKeyVerificationCode,
                              const QByteArray& oldKeyVerificationCode) override;
    // Devices, push tokens and error reports.
    void sendGetDeviceList(quint64 opaqueData) override;
    void sendUpdateCurrentDeviceName(quint64 opaqueData, const QByteArray& newDeviceName) override;
    void sendRemoveDevice(qint64 devHash, quint64 opaqueData) override;
    void sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType, const QByteArray& token,
                               qint64 salt) override;
    void sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip, qint64 salt) override;
    // MessagingErrorInfo is registered in registerAccountMetaTypes; without a registration Qt
    // cannot copy the argument into an event when this slot is reached through a queued
    // connection.
    void sendMessagingErrorInfo(quint64 opaqueData, const MessagingErrorInfo& info) override;

    // Contact results and activity notifications.
    void sendGetBlockedContactsList(quint64 opaqueData) override;
    void sendAddContactToBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) override;
    void sendRemoveContactFromBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) override;
    void sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard, const QByteArray& encodedAvatar,
                            const QByteArrayList& contactsHashes) override;
    void sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendImportContacts(const ImportContactsSessionRequestNetworkData& data) override;
    void sendAddToContactList(quint64 opaqueData, const QByteArray& contactLoginHash) override;
    void sendRemoveFromContactList(quint64 opaqueData, const QByteArray& contactLoginHash) override;
    void sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) override;
    void sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash, const QByteArray& vCard,
                              const QByteArray& encodedAvatar) override;
    void sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash) override;

    // Call signalling.
    void sendClientCall(qint64 callId, const QByteArray& callingLoginHash, qint64 oldCallId,
                        qint64 oldOtherPartyDeviceHash, const QByteArray& callExtraData) override;
    // There is no opaqueData here, so the caller has no id to match with a result signal or to
    // pass to cancelRequests. Slots such as sendStartCall and sendAcceptCall do take one and suit
    // code that must know the outcome.
    void sendCallEstablished(qint64 callId) override;
    void sendReadyForReceiveDirectCall(qint64 callId, const QHostAddress& ha, quint16 udpPort,
                                       qint64 resultCode) override;
    void sendCallUnestablished(qint64 callId) override;
    void sendBreakCall(qint64 callId, qint64 reason) override;
    void sendClientDirectCallBackPortReady(qint64 callId, const QHostAddress& udpAddress, quint16 port) override;
    void sendReadyContinueOutgoingDirectCall(qint64 callId, const QHostAddress& udpAddress, quint16 port) override;
    void sendIncreaseCallTimers(qint64 callId, int seconds) override;
    void sendAcceptIncomingCallViaPush(qint64 callId) override;
    void sendRejectIncomingCallViaPush(qint64 callId) override;
    void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) override;
    void sendAcceptCall(quint64 opaqueData, qint64 callId) override;
    void sendCallBusy(qint64 callId) override;
    void sendCallReject(qint64 callId) override;
    void sendCallClientError(qint64 callId) override;
    void sendStartGroupCall(quint64 opaqueData, qint64 groupId) override;
    void sendGetGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId) override;
    void sendRequestGroupCallEncryptionKey(qint64 groupCallId) override;
    void sendGetGroupCallServerKeys(qint64 groupCallId) override;
    void sendGroupCallReject(qint64 groupCallId) override;
    void sendGetGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                             const QByteArray& encryptionKey) override;

    // Chat and group-chat, and the message-side requests of the chats.
    void sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash, qint64 chatPropertiesBits) override;
    void sendNewGroupChatV4(quint64 opaqueData, const QByteArray& groupChatName, const QByteArray& groupChatBigAvatar,
                            const QByteArray& groupChatSmallAvatar,
                            const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
                            qint64 chatPropertiesBits, const QByteArray& creatorDescription) override;
    void sendCreateOrJoinNewGroupChat(quint64 opaqueData, const CreateOrJoinNewGroupChatData& data) override;
    void sendGetGroupChatV4(quint64 opaqueData, qint64 groupId) override;
    void sendGetUserGroupChats(quint64 opaqueData) override;
    void sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId, quint64 knownHashOfMembers,
                                          quint64 knownHashOfSmallAvatar, quint64 knownHashOfChatName) override;
    void sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId) override;
    void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId, quint64 knownCertificatesHash) override;
    void sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId) override;
    void sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId, const QByteArray& groupChatBigAvatar,
                                 const QByteArray& groupChatSmallAvatar) override;
    void sendUpdateGroupName(quint64 opaqueData, qint64 groupId, const QByteArray& groupName) override;
    // The two lists differ in shape: an added member comes as a pair of byte arrays, the second
    // being the description, while a removed one is a single byte array.
    void sendUpdateGroupChatMembers(quint64 opaqueData, qint64 groupId,
                                    const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
                                    const QList<QByteArray>& membersToRemove) override;
    void sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId, const QByteArray& newUser,
                                   const QByteArray& newUserDescription) override;
    void sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId, const QByteArray& deletedUser) override;
    void sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user, bool set) override;
    void sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute) override;
    void sendUnsubscribeGroupChat(quint64 opaqueData, qint64 groupId) override;
    void sendCloseGroupChat(quint64 opaqueData, qint64 serverGroupId) override;
    void sendDeleteGroupChat(quint64 opaqueData, qint64 groupId) override;
    void sendDeleteChatForAll(quint64 opaqueData, qint64 groupId) override;
    void sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId) override;
    void sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                       quint64 hashOfKnownCertificates) override;
    void sendScreenshotTaken(quint64 opaqueData, qint64 groupId, const QByteArray& singleChatMateLoginHash) override;
    void sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId) override;
    void sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key, const QByteArray& referrer,
                        bool temporary) override;
    void sendWhichUrl(quint64 opaqueData, const QByteArray& url, const QByteArray& normalizedUrl) override;
    void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url, int timeout) override;
    void sendDeleteMessages(quint64 opaqueData, const QList<DeletedMessage>& messages, bool deleteEverywhere) override;
    void sendMoveChatDeviceHorizons(quint64 opaqueData, const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) override;
    void sendSetChatsLastReadServiceMessageForDevice(
        quint64 opaqueData, const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) override;
    void updateChatLastReadPtr(quint64 opaqueData, qint64 chatId, qint64 lastReadMessageId) override;
    void sendNonSecretChatMessage(quint64 opaqueData, const NonSecretChatMessage& message) override;
    void getChatUnreadMessageCount(quint64 opaqueData, quint64 chatId) override;
    void getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) override;
    void sendActivityStatus(const QByteArray& receiverHash, quint16 status) override;
    void sendGroupActivityStatus(const QList<QByteArray>& receiversHash, qint64 serverGroupId, quint16 status) override;

protected:
    // Values given to setTimings are picked up here, so changing them on a running connection has
    // no effect until it is initialised again.
    bool doInitialize() override;
    void doDeinitialize() override;

    // Publishes new values and signals them as a login result does.
    void publishStates(FrontendConnectionState state, ConnectionState connectionState);
    // May be null, as the pointer starts that way; a derived class has to test it before use. The
    // pointer is not a transfer of ownership, so the caller must not delete it.
    QSslSocket* socket() const { return socket_; }
    // One packet off the wire; codes the connection does not know and
    // malformed bodies are logged and dropped.
    virtual void dispatchPacket(quint16 command, const QByteArray& body);
    // Every complete packet the device holds, through dispatchPacket.
    void readPackets(QIODevice* device);
    // Returns the table itself and not a copy, so a derived class can change the handlers that
    // this connection uses for incoming commands.
    FrontCommandTable& commandTable() { return commandTable_; }

private slots:
    void socketEncrypted();
    void sslErrors(const QList<QSslError>& errors);
    void onTcpSocketStateChanged(QAbstractSocket::SocketState socketState);
    void onTcpSocketError(QAbstractSocket::SocketError error);
    void onTcpSocketReadyRead();
    void onKeepAliveTimerTimeout();
    void onCheckSendBufferTimerTimeout();
    void onReconnectTimerTimeout();
    void onNetworkDown();
    void onNeedReconnect();

private:
    // The signed-out account's password proof, code and key go with its session.
    void forgetLoginSecrets();
    // The value matters to the outside: willRetryOnItsOwn answers true only while the guard is 3,
    // so a new guard value also decides what that method tells its callers.
    void armReconnectGuard(int value);
    void resetAfterFailedConnect(bool closeSocket);
    // Takes the five values that both prepareFor methods receive, in the same order, so the two
    // sign-in paths fill the same fields. Four of the parameters are neighbouring QByteArrays; a
    // swapped pair would compile and sign in with mixed-up data.
    void storeDeviceIdentity(qint64 deviceHash, const QByteArray& clientInfo, const QByteArray& deviceUniqueHash,
                             const QByteArray& deviceName, const QByteArray& login);
    void loadLoginCertificate();
    void sendClientLogin();
    // The value types of the account and device families' signals and slots.
    static void registerAccountMetaTypes();
    // Account requests: the client build, kind and OS in front of a body.
    void writeClientIdentification(QDataStream& stream) const;

    // Contact results and activity notifications: a direct request registered,
    // then built for its opaque and written; a packet that cannot be framed is
    // reported too large.
    template <typename... Args>
    void sendDirectContactRequest(quint64 opaque, int timeoutMs, const QString& name,
                                  void (FrontendConnectionInterface::*signal)(quint64, quint64, Args...),
                                  const std::function<QByteArray(quint64)>& build,
                                  WatchDog::ResultHandler resultHandler = nullptr);
    // The same for a request of an opaque and one login hash.
    template <typename... Args>
    void sendContactHashRequest(quint64 opaque, quint16 command, int timeoutMs, const QString& name,
                                void (FrontendConnectionInterface::*signal)(quint64, quint64, Args...),
                                const QByteArray& loginHash, WatchDog::ResultHandler resultHandler = nullptr);
    // Receives the same kind of report as startRequest, so a packet that fails after the watchdog
    // was registered is announced through the same signal as a refusal before it.
    bool writeRequestPacket(quint64 opaque, const QByteArray& packet, const FailureReport& report);

    // Call signalling: an untracked request goes out only while signed in.
    void writeUntrackedCallPacket(const QByteArray& packet);
    // A tracked one registers its watchdog first (reporting any failure),
    // then writes the packet.
    void sendTrackedCallRequest(quint64 opaque, const QString& name, const FailureReport& report,
                                const std::function<QByteArray(quint64)>& build);

    FrontendTimings timings_;
    FrontRequestTimeouts timeouts_;
    FrontCommandTable commandTable_;
    // Holds parts of answers that are still incomplete. partialPacketCount shows how many packets
    // are waiting, and a malformed part must leave the table untouched, as joinPacketParts
    // promises.
    FrontPartialPackets partialPackets_;
    qint64 reconnectAttempt_ = 0;
    int reconnectGuard_ = 0;
    // A weak reference, so the connection does not keep the network manager alive. Each use has to
    // lock it and handle a null result, since the manager may be gone by the time a timer or
    // socket event arrives.
    std::weak_ptr<NetworkManagerInterface> networkManager_;
    QByteArray loginHash_;
    QByteArray login_;
    // Write to this field, twoFACode_ and privateKey_ through replaceSecret, as the setters do;
    // forgetLoginSecrets clears the three when the account signs out.
    QByteArray password_;
    QByteArray twoFACode_;
    QByteArray deviceName_;
    int spareInt_ = 0;
    QByteArray spareText_;
    int commandAfterConnect_ = 0;
    QString serverAddress_;
    quint16 serverPort_ = 0;
    qint64 deviceHash_ = 0;
    QByteArray deviceUniqueHash_;
    QByteArray clientInfo_;
    QByteArray nonce_;
    QByteArray signature_;
    qint64 loginCertId_ = 0;
    // Sent along by sendGetOwnEncryptionCerts as the caller's current knowledge. The value 0 is
    // the state before setOwnCertificatesHash has been called.
    qint64 ownCertificatesHash_ = 0;
    int spareCount_ = 0;
    QString spareString_;
    QByteArray certificate_;
    QByteArray privateKey_;
    quint8 clientByte1_ = 0;
    quint8 clientByte2_ = 0;
    QByteArray optionalLoginData_;
    // The three timers are raw pointers that start as null, so any code that may run before
    // initialisation or after deinitialisation has to test them, as the getters above do.
    QTimer* keepAliveTimer_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* sendBufferTimer_ = nullptr;
    bool fastReconnect_ = true;
    // Works as a veto: while it is true, willRetryOnItsOwn returns false even if the reconnect
    // timer is active and the guard is 3.
    bool stopReconnecting_ = false;
    qint64 lastLoginResult_ = 0;
    // Read from other threads (isLoggedIn of the server APIs).
    std::atomic<FrontendConnectionState> state_{Idle};
    // This value and state_ are atomic one by one, not as a pair. A reader on another thread that
    // loads both can get the new value of one and the old value of the other, so a decision there
    // should rest on a single load.
    std::atomic<ConnectionState> connectionState_{NotConnected};
    QSslSocket* socket_ = nullptr;
    FrontPacketReader reader_;
    QHostAddress localAddress_ = QHostAddress(QHostAddress::AnyIPv6);
    quint8 deviceCount_ = 0;
    int clientBuild_ = 0;
    // Can change during a session: settings for the testing contour overwrite it with 4. The
    // account requests that identify the client read it when they are built, so packets sent after
    // that carry the new kind.
    quint8 clientKind_ = 0;
    QString textMark_;
    quint8 clientOs_ = 0;
    // Read from other threads.
    std::atomic<qint64> serverTimeDelta_{0};
    FrontSendQueue sendQueue_;
    // Starts at the epoch, 1970-01-01 in UTC, and not as a null QDateTime. It is thus valid from
    // the start and compares as earlier than any present-day time, with no special case for a
    // first request.
    QDateTime modifiedChatsTimestamp_ = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QMap<QString, QString> cachedClientSettings_;
    // Describes exactly the map in cachedClientSettings_, so the two have to be replaced together.
    // A new hash beside an old map would make processClientSettings treat the next delivery of
    // those settings as unchanged and keep the outdated map.
    qint64 clientSettingsHash_ = 0;
    QList<DeviceInfo> deviceList_;
    // Shared ownership keeps the dispatcher alive for as long as the connection exists, in
    // contrast to the weak reference to the network manager.
    std::shared_ptr<CoreApi::StateDispatcher> stateDispatcher_;
};
