#pragma once

#include "core/components/corecomponent.h"
#include "core/network/calldefinitionparams.h"
#include "core/network/clientcallresultparams.h"
#include "core/network/contactlistrecord.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/groupcallserverkeysparams.h"
#include "core/network/importcontactssessionrequestnetworkdata.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/readpointerdata.h"
#include "core/network/servercallparams.h"
#include "messenger/chatuserinfodata_v2.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QList>
#include <QString>

#include <optional>

// The one TLS connection to the front server, as the rest of the core sees it.
// Other threads reach it through queued calls; its signals carry value types.
class FrontendConnectionInterface : public CoreComponent
{
    Q_OBJECT

public:
    enum FrontendConnectionState {
        SocketError = -1,
        Idle = 0,
        TcpConnecting = 1,
        TcpConnected = 2,
        TlsEncrypted = 4,
        PasswordLoggedIn = 5,
        LoggedIn = 6,
    };
    Q_ENUM(FrontendConnectionState)

    enum ConnectionState {
        NotConnected = 0,
        Connecting = 1,
        Encrypted = 2,
        PasswordSession = 4,
        Online = 5,
    };
    Q_ENUM(ConnectionState)

    // Results the client produces itself, in the category 0x40000010.
    static constexpr quint64 LocalResultDuplicateOpaque = 0x4000001000000001ull;
    static constexpr quint64 LocalResultDropped = 0x4000001000000004ull;
    static constexpr quint64 LocalResultTimedOut = 0x4000001000000007ull;
    static constexpr quint64 LocalResultWrongState = 0x4000001000000011ull;
    static constexpr quint64 LocalResultTooLarge = 0x4000001000000013ull;

    using CoreComponent::CoreComponent;

    virtual ConnectionState connectionState() const = 0;
    virtual void setServerAddress(const QString& address) = 0;
    virtual void setServerPort(quint16 port) = 0;
    virtual void setLogin(const QByteArray& login) = 0;
    virtual void setSpareInt(int value) = 0;
    virtual void setDeviceHash(qint64 hash) = 0;
    virtual void setClientInfo(const QByteArray& info) = 0;
    virtual void setDeviceUniqueHash(const QByteArray& hash) = 0;
    virtual void setOwnCertificatesHash(qint64 hash) = 0;
    virtual void setDeviceName(const QByteArray& name) = 0;
    virtual void setPassword(const QByteArray& password) = 0;
    virtual void setTwoFACode(const QByteArray& code) = 0;
    virtual void setClientKind(quint8 kind) = 0;
    virtual void setClientBuild(int build) = 0;
    virtual bool isTester() const = 0;
    virtual void setReservedOption(int value) = 0;
    virtual void setSpareText(const QString& text) = 0;
    virtual QSslConfiguration sslConfiguration() const = 0;
    virtual void setCommandAfterConnect(int command) = 0;
    virtual void setLoginCertificateData(const QByteArray& pem) = 0;
    virtual void setLoginPrivateKeyData(const QByteArray& pem) = 0;
    virtual void prepareForPasswordLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                         const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                         const QByteArray& login, const QByteArray& passwordProof,
                                         const QByteArray& twoFACode) = 0;
    virtual void prepareForCertLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                     const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                     const QByteArray& login, const QByteArray& privateKeyPem,
                                     const QByteArray& certificatePem) = 0;
    virtual QByteArray optionalLoginData() const = 0;
    virtual quint8 deviceCount() const = 0;
    virtual void applySslConfiguration(const QString& host) = 0;
    virtual QByteArray loginHash() const = 0;
    virtual FrontendConnectionState state() const = 0;
    virtual int spareCount() const = 0;
    virtual QHostAddress localAddress() const = 0;
    virtual QHostAddress peerAddress() const = 0;
    virtual QString spareString() const = 0;
    virtual quint8 clientKind() const = 0;
    virtual QString textMark() const = 0;
    virtual int clientBuild() const = 0;
    virtual void setLocalAddress(const QHostAddress& address) = 0;
    // The only operation safe from any thread.
    virtual quint64 nextOpaque() = 0;
    virtual qint64 serverTimeDelta() const = 0;

public slots:
    virtual void disconnectFromHost() = 0;
    virtual void connectToServer() = 0;
    // Request builders; each family adds its own under its heading.
    // Session.
    virtual void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void disconnectAndStopTrying() = 0;
    virtual void backgroundReconnectiongMode() = 0;
    virtual void connectAndStartReconnectingIfNeed() = 0;

    // Contact results and activity notifications.
    virtual void sendGetBlockedContactsList(quint64 opaqueData) = 0;
    virtual void sendAddContactToBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) = 0;
    virtual void sendRemoveContactFromBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) = 0;
    virtual void sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard, const QByteArray& encodedAvatar,
                                    const QByteArrayList& contactsHashes) = 0;
    virtual void sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendImportContacts(const ImportContactsSessionRequestNetworkData& data) = 0;
    virtual void sendAddToContactList(quint64 opaqueData, const QByteArray& contactLoginHash) = 0;
    virtual void sendRemoveFromContactList(quint64 opaqueData, const QByteArray& contactLoginHash) = 0;
    virtual void sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) = 0;
    virtual void sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash, const QByteArray& vCard,
                                      const QByteArray& encodedAvatar) = 0;
    virtual void sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;

    // Call signalling.
    virtual void sendClientCall(qint64 callId, const QByteArray& callingLoginHash, qint64 oldCallId,
                                qint64 oldOtherPartyDeviceHash, const QByteArray& callExtraData) = 0;
    virtual void sendCallEstablished(qint64 callId) = 0;
    virtual void sendReadyForReceiveDirectCall(qint64 callId, const QHostAddress& ha, quint16 udpPort,
                                               qint64 resultCode) = 0;
    virtual void sendCallUnestablished(qint64 callId) = 0;
    virtual void sendBreakCall(qint64 callId, qint64 reason) = 0;
    virtual void sendClientDirectCallBackPortReady(qint64 callId, const QHostAddress& udpAddress, quint16 port) = 0;
    virtual void sendReadyContinueOutgoingDirectCall(qint64 callId, const QHostAddress& udpAddress, quint16 port) = 0;
    virtual void sendIncreaseCallTimers(qint64 callId, int seconds) = 0;
    virtual void sendAcceptIncomingCallViaPush(qint64 callId) = 0;
    virtual void sendRejectIncomingCallViaPush(qint64 callId) = 0;
    virtual void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) = 0;
    virtual void sendAcceptCall(quint64 opaqueData, qint64 callId) = 0;
    virtual void sendCallBusy(qint64 callId) = 0;
    virtual void sendCallReject(qint64 callId) = 0;
    virtual void sendCallClientError(qint64 callId) = 0;
    virtual void sendStartGroupCall(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendGetGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId) = 0;
    virtual void sendRequestGroupCallEncryptionKey(qint64 groupCallId) = 0;
    virtual void sendGetGroupCallServerKeys(qint64 groupCallId) = 0;
    virtual void sendGroupCallReject(qint64 groupCallId) = 0;
    // The answer to the server's key request: sent in every session state.
    virtual void sendGetGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                                     const QByteArray& encryptionKey) = 0;

signals:
    void callbackConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void callbackStateChanged(FrontendConnectionInterface::FrontendConnectionState state);
    void callbackOnlineStatusChanged(int status);
    void callbackFirewallWarning();
    void newSessionTicketReceived();

    // Results and notifications; each family adds its own under its heading.
    // A result signal carries the opaque first and the result second.
    // Session.
    void callbackLoginError(quint64 result, const QByteArray& extraData);
    void callbackSmapiAccessTokenRecieved(const QByteArray& token);
    void callbackNeedRepeatAuthorization(int reason);
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackContinueSessionResult(quint64 opaque, quint64 result, int sessionState);

    // Message notifications and read pointers.
    void callbackUpdateChatLastReadPtrResult(quint64 opaqueData, quint64 resultCode);
    void callbackGetChatUnreadMessageCountResult(quint64 opaqueData, quint64 resultCode,
                                                 qint64 unreadMessageCountForChat);
    void callbackMoveChatDeviceHorizonsResult(quint64 opaqueData, quint64 resultCode);
    void callbackGetChatsWithUnreadServiceMessageForDeviceResult(quint64 opaqueData, quint64 resultCode,
                                                                 const QList<qint64>& chatIds);
    void callbacketSetChatsLastReadServiceMessageForDevice(quint64 opaqueData, quint64 resultCode);
    void callbackSendNonSecretChatMessageResult(quint64 opaqueData, quint64 resultCode);
    void callbackDeleteMessagesResult(quint64 opaqueData, quint64 result);
    // Empty when the server sent no list, or one that cannot be read.
    void callbackGetModifiedChatsInfoV4Result(quint64 opaqueData, quint64 resultCode,
                                              const std::optional<QList<Messenger::ChatUserInfoData>>& chatsData);
    void callbackGetModifiedChatsInfoV6Result(quint64 opaqueData, quint64 resultCode,
                                              const QList<ModifiedChatsInfoV6Item>& chatsData);
    void callbackChatMessageNotification(qint64 chatId, const GetChatMessagesRawResult::MessageData& message);
    void callbackChatReadPtrNotification(const ReadPointerData& notificationData);

    // Contact results and activity notifications.
    void callbackImportContactsResult(quint64 opaqueData, quint64 result, qint64 sessionId, qint8 partNumber,
                                      qint64 importedContactsCount, qint64 potentialContactsCount);
    void callbackBlockedContactsListReceived(quint64 opaqueData, quint64 result, const QByteArrayList& blockedContacts);
    void callbackAddContactToBlockListResult(quint64 opaqueData, quint64 result);
    void callbackRemoveContactFromBlockListResult(quint64 opaqueData, quint64 result);
    void callbackGetUserVCardResult(quint64 opaqueData, quint64 result, const QByteArray& vCard);
    void callbackSetUserVCardV2Result(quint64 opaqueData, quint64 result);
    void callbackAddToContactListResult(quint64 opaqueData, quint64 resultCode);
    void callbackRemoveFromContactListResult(quint64 opaqueData, quint64 resultCode);
    void callbackSaveContactVCardResult(quint64 opaqueData, quint64 resultCode);
    void callbackGetUserAvatarResult(quint64 opaqueData, quint64 result, const QByteArray& avatar);
    void callbackGetContactListResult(quint64 opaqueData, quint64 resultCode, const QList<ContactListRecord>& contacts);
    void callbackGetContactVCardResult(quint64 opaqueData, quint64 result, const QByteArray& vCard);
    void callbackGetContactAvatarResult(quint64 opaqueData, quint64 result, const QByteArray& avatar);
    void callbackContactActivityStatusChanged(const QByteArray& senderHash, ushort status);

    // Call signalling.
    void callbackServerCall(const ServerCallParams& params);
    void callbackServerCallConfirm(qint64 callId, quint64 result, qint64 calleeDeviceHash,
                                   const QHostAddress& destAddress, quint16 destUdpPort);
    void callbackCallError(qint64 callId, quint64 errorCode);
    void callbackBreakCall(qint64 callId);
    void callbackServerUdpPortCatchConfirm(quint16 udpPort, qint64 key);
    void callbackStartRinging(qint64 callId, const QByteArray& callerLoginHash, qint64 callerDeviceHash);
    void callbackStopRinging(qint64 callId, qint64 reason);
    void callbackClientCallResult(qint64 initialCallId, quint64 result, const ClientCallResultParams& params);
    void callbackStartCall(const CallDefinitionParams& params);
    void callbackAcceptCall(const CallDefinitionParams& params);
    void callbackGroupCallNotify(qint64 groupCallId, qint64 groupId, const QByteArray& initiatorHash,
                                 const QDateTime& startDate);
    void callbackGroupCallMemberConnected(qint64 callId, qint64 groupId, const QByteArray& loginHash);
    void callbackGroupCallMemberDisconnected(qint64 callId, qint64 groupId, const QByteArray& loginHash);
    void callbackGetGroupCallEncryptionKey(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                           const QByteArray& certPem);
    void callbackGroupCallEndNotify(qint64 groupCallId, qint64 groupId);
    void callbackGroupCallInitiatorNotify(qint64 groupCallId, qint64 groupId, const QDateTime& startDate);
    void callbackStartGroupCallResult(quint64 opaqueData, quint64 resultCode, qint64 serverGroupId);
    // A failed request gives no members.
    void callbackGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId, const QByteArrayList& loginHashes);
    void callbackRequestGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& encryptionKey,
                                                     quint64 resultCode);
    void callbackGroupCallServerKeys(const GroupCallServerKeysParams& params);
};

Q_DECLARE_METATYPE(std::optional<QList<Messenger::ChatUserInfoData>>)
