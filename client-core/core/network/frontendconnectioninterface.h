/*
 * Defines how the core talks to its connection to the front server: setters and prepare calls
 * supply the login data, slots send requests, and signals bring back results and notifications. A
 * tracked request carries an opaque number, which comes back as the first argument of its result
 * signal, so several requests can be in flight at once. Failures found on the client use the same
 * signals as the server's answers and differ by the LocalResult codes. Many call-signalling
 * messages are matched by call id instead, and notifications have no opaque because no request
 * precedes them. The functions are pure virtual, so an implementation has to supply each of them.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/network/calldefinitionparams.h"
#include "core/network/certmakeresultparams.h"
#include "core/network/chatcommentsinfoparams.h"
#include "core/network/chatfirstmessagesinfo.h"
#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/clientcallresultparams.h"
#include "core/network/contactlistrecord.h"
#include "core/network/createorjoinnewgroupchatdata.h"
#include "core/network/deletedmessage.h"
#include "core/network/deviceinfo.h"
#include "core/network/epushtokentype.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/getgroupchatresultparamsv4.h"
#include "core/network/groupcallserverkeysparams.h"
#include "core/network/importcontactssessionrequestnetworkdata.h"
#include "core/network/messagingerrorinfo.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/nonsecretchatmessage.h"
#include "core/network/readpointerdata.h"
#include "core/network/servercallparams.h"
#include "messenger/chatuserinfodata_v2.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <optional>

// The one TLS connection to the front server, as the rest of the core sees it.
// Other threads reach it through queued calls; its signals carry value types.
class FrontendConnectionInterface : public CoreComponent
{
    Q_OBJECT

public:
    // The values are fixed by hand and 3 is not used, so code must not step through them by adding
    // one. SocketError is negative, which means that a test such as state < TcpConnected also
    // holds after a socket error, not just for Idle and TcpConnecting.
    enum FrontendConnectionState {
        SocketError = -1,
        Idle = 0,
        TcpConnecting = 1,
        TcpConnected = 2,
        TlsEncrypted = 4,
        PasswordLoggedIn = 5,
        LoggedIn = 6,
    };
    // Registers the enum with the meta-object system, so a log prints the name of a state and not
    // its number.
    Q_ENUM(FrontendConnectionState)

    enum ConnectionState {
        // This shorter scale does not share its numbers with FrontendConnectionState: 5 is Online
        // here but PasswordLoggedIn there, and 4 is PasswordSession here but TlsEncrypted there. A
        // cast from one to the other would compile and give a wrong state, so convert by name. The
        // value 3 is left out here too.
        NotConnected = 0,
        Connecting = 1,
        Encrypted = 2,
        PasswordSession = 4,
        Online = 5,
    };
    // Registered separately from the other enum, because each has a signal of its own and is
    // logged under its own names.
    Q_ENUM(ConnectionState)

    // Results the client produces itself, in the category 0x40000010.
    static constexpr quint64 LocalResultDuplicateOpaque = 0x4000001000000001ull;
    // The category fills the upper 32 bits and the number of the result the lower 32. For this
    // value a shift right by 32 gives 0x40000010, and the lower half gives 4.
    static constexpr quint64 LocalResultDropped = 0x4000001000000004ull;
    // Reported for a request whose time ran out. It says nothing about whether the server carried
    // the request out, so repeating a request that changes something may apply it twice.
    static constexpr quint64 LocalResultTimedOut = 0x4000001000000007ull;
    // Bit 63 is clear in all the local results, as the leading digit is 4. They therefore stay
    // positive when a signal carries its result as qint64.
    static constexpr quint64 LocalResultWrongState = 0x4000001000000011ull;
    // Reported when a builder returns an empty packet or sendPartialPacket refuses a payload.
    // Sending the same content again would meet the same limit, so a retry needs smaller content.
    static constexpr quint64 LocalResultTooLarge = 0x4000001000000013ull;

    using CoreComponent::CoreComponent;

    // Gives the shorter ConnectionState scale, while state() gives the detailed one. Compare each
    // with the constants of its own enum.
    virtual ConnectionState connectionState() const = 0;
    // The setters are plain functions and not slots, so they cannot be invoked by name. Another
    // thread has to queue a functor that calls them on the connection's thread.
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
    // Takes the whole identity for a password login in one call, so that the fields cannot come
    // from different logins. Six of the seven parameters are byte arrays, so the compiler does not
    // notice a swapped pair; check the order at each call.
    virtual void prepareForPasswordLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                         const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                         const QByteArray& login, const QByteArray& passwordProof,
                                         const QByteArray& twoFACode) = 0;
    // The first five parameters match prepareForPasswordLogin, and the last two carry the key pair
    // instead of the proof and the code. The private key comes before the certificate. Both are
    // PEM byte arrays, so swapping them compiles.
    virtual void prepareForCertLogin(qint64 deviceHash, const QByteArray& clientInfo,
                                     const QByteArray& deviceUniqueHash, const QByteArray& deviceName,
                                     const QByteArray& login, const QByteArray& privateKeyPem,
                                     const QByteArray& certificatePem) = 0;
    virtual QByteArray optionalLoginData() const = 0;
    virtual quint8 deviceCount() const = 0;
    virtual void applySslConfiguration(const QString& host) = 0;
    virtual QByteArray loginHash() const = 0;
    // This is a snapshot. A caller on another thread may hold an old value by the time it acts, so
    // a request can still end with LocalResultWrongState after a check that looked good.
    virtual FrontendConnectionState state() const = 0;
    virtual int spareCount() const = 0;
    virtual QHostAddress localAddress() const = 0;
    virtual QHostAddress peerAddress() const = 0;
    // Whether the connection will try again on its own: its timer runs and a
    // tick will connect. Read on its thread.
    virtual bool willRetryOnItsOwn() const = 0;
    virtual QString spareString() const = 0;
    virtual quint8 clientKind() const = 0;
    virtual QString textMark() const = 0;
    virtual int clientBuild() const = 0;
    virtual void setLocalAddress(const QHostAddress& address) = 0;
    // The only operation safe from any thread.
    virtual quint64 nextOpaque() = 0;
    virtual qint64 serverTimeDelta() const = 0;

public slots:
    // As slots, these can be invoked by name or connected to signals as well as called directly.
    // The call reaches the implementation in each case, because the slots are virtual.
    virtual void disconnectFromHost() = 0;
    virtual void connectToServer() = 0;
    // Ends the tracking of requests in flight; their results are not reported.
    virtual void cancelRequests(const QList<quint64>& opaqueDatas) = 0;
    // Request builders; each family adds its own under its heading.
    // Session.
    virtual void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void disconnectAndStopTrying() = 0;
    virtual void backgroundReconnectiongMode() = 0;
    virtual void connectAndStartReconnectingIfNeed() = 0;
    // Registration, sign-up check and passwords.
    virtual void sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                             int loginType) = 0;
    virtual void sendNewUserV2(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                               int loginType) = 0;
    virtual void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                                const QByteArray& param2) = 0;
    virtual void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) = 0;
    // The default is taken from the type through which the call is made, not from the object. An
    // override that declared another default would send different opaques through this interface
    // and through its own class. Calls that rely on the default share the opaque 0, so their
    // results cannot be told apart by it.
    virtual void sendRepeatCode(quint64 opaqueData = 0) = 0;
    virtual void sendChangeCaptcha(quint64 opaqueData = 0) = 0;
    virtual void sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                         const QByteArray& newPassword) = 0;
    // Certificates, tokens and two-factor.
    virtual void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq, const QByteArray& encCertReq) = 0;
    // The reqId is the number that callbackCertReq delivers as its third argument. The two
    // requests therefore run in order: sendCertReq, its result, then this one under an opaque of
    // its own.
    virtual void sendCertMake(quint64 opaqueData, quint64 reqId) = 0;
    virtual void sendGetContentCert(quint64 opaqueData) = 0;
    // The known hash is signed here but unsigned in sendGetGroupEncryptionCertsV4. The conversion
    // keeps all 64 bits, so the value survives, but it may look negative in a log.
    virtual void sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                          qint64 hashOfKnownCertificates) = 0;
    // The account's own encryption certificates, as the login asks for them.
    virtual void sendGetOwnEncryptionCerts(quint64 opaqueData) = 0;
    virtual void sendSMAPIRenewToken(quint64 opaqueData) = 0;
    virtual void sendIsTwoFAEnabled(quint64 opaqueData) = 0;
    // The new code comes before the old one, and both are byte arrays, so a swap would compile
    // unnoticed.
    virtual void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                                      const QByteArray& newKeyVerificationCode,
                                      const QByteArray& oldKeyVerificationCode) = 0;
    // Devices, push tokens and error reports.
    virtual void sendGetDeviceList(quint64 opaqueData) = 0;
    virtual void sendUpdateCurrentDeviceName(quint64 opaqueData, const QByteArray& newDeviceName) = 0;
    // The device hash first, as the device model passes them.
    virtual void sendRemoveDevice(qint64 devHash, quint64 opaqueData) = 0;
    // No server answer ends this request, so its result signal must not be awaited as proof that
    // the token was stored.
    virtual void sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType, const QByteArray& token,
                                       qint64 salt) = 0;
    virtual void sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip, qint64 salt) = 0;
    virtual void sendMessagingErrorInfo(quint64 opaqueData, const MessagingErrorInfo& info) = 0;

    // Contact results and activity notifications.
    virtual void sendGetBlockedContactsList(quint64 opaqueData) = 0;
    virtual void sendAddContactToBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) = 0;
    virtual void sendRemoveContactFromBlockList(quint64 opaqueData, const QByteArray& contactCredentialHash) = 0;
    virtual void sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    // The avatar is passed already encoded, and the three contents travel in one payload. A
    // payload that is too large fails as a whole: the card is not sent without its avatar.
    virtual void sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard, const QByteArray& encodedAvatar,
                                    const QByteArrayList& contactsHashes) = 0;
    virtual void sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;
    // The opaque is a field of the data and not a parameter, so the caller must fill it in before
    // the call. A value reused from an earlier part would clash with that part while it is in
    // flight.
    virtual void sendImportContacts(const ImportContactsSessionRequestNetworkData& data) = 0;
    virtual void sendAddToContactList(quint64 opaqueData, const QByteArray& contactLoginHash) = 0;
    virtual void sendRemoveFromContactList(quint64 opaqueData, const QByteArray& contactLoginHash) = 0;
    // The timestamp goes into the packet as given, with no check or conversion in the request
    // code.
    virtual void sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) = 0;
    // Hash, card and avatar are all byte arrays, and their order here is also the order in which
    // the payload builder receives them.
    virtual void sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash, const QByteArray& vCard,
                                      const QByteArray& encodedAvatar) = 0;
    virtual void sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;

    // Call signalling.
    virtual void sendClientCall(qint64 callId, const QByteArray& callingLoginHash, qint64 oldCallId,
                                qint64 oldOtherPartyDeviceHash, const QByteArray& callExtraData) = 0;
    // Carries just a call id, so its outcome cannot be matched by an opaque. Failures of a call
    // arrive through signals keyed by call id, such as callbackCallError.
    virtual void sendCallEstablished(qint64 callId) = 0;
    virtual void sendReadyForReceiveDirectCall(qint64 callId, const QHostAddress& ha, quint16 udpPort,
                                               qint64 resultCode) = 0;
    virtual void sendCallUnestablished(qint64 callId) = 0;
    virtual void sendBreakCall(qint64 callId, qint64 reason) = 0;
    // The port is 16 bits wide, so an int passed here is cut silently: 70000 would become 4464.
    virtual void sendClientDirectCallBackPortReady(qint64 callId, const QHostAddress& udpAddress, quint16 port) = 0;
    virtual void sendReadyContinueOutgoingDirectCall(qint64 callId, const QHostAddress& udpAddress, quint16 port) = 0;
    virtual void sendIncreaseCallTimers(qint64 callId, int seconds) = 0;
    virtual void sendAcceptIncomingCallViaPush(qint64 callId) = 0;
    virtual void sendRejectIncomingCallViaPush(qint64 callId) = 0;
    // This request has an opaque, but callbackStartCall has a single params argument. A receiver
    // cannot take the opaque from the first position as it does for other results.
    virtual void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) = 0;
    virtual void sendAcceptCall(quint64 opaqueData, qint64 callId) = 0;
    virtual void sendCallBusy(qint64 callId) = 0;
    virtual void sendCallReject(qint64 callId) = 0;
    virtual void sendCallClientError(qint64 callId) = 0;
    virtual void sendStartGroupCall(quint64 opaqueData, qint64 groupId) = 0;
    // The result signal has no result code, so a failed request and a call without active members
    // look the same to the receiver.
    virtual void sendGetGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId) = 0;
    // Without an opaque, the answer is matched by the group call id. Two requests for the same
    // call cannot be told apart by their answers.
    virtual void sendRequestGroupCallEncryptionKey(qint64 groupCallId) = 0;
    virtual void sendGetGroupCallServerKeys(qint64 groupCallId) = 0;
    virtual void sendGroupCallReject(qint64 groupCallId) = 0;
    // The answer to the server's key request: sent in every session state.
    virtual void sendGetGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                                     const QByteArray& encryptionKey) = 0;

    // Chat and group-chat, and the message-side requests of the chats.
    virtual void sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash, qint64 chatPropertiesBits) = 0;
    // Each member is a pair of login hash first and description second; the creator's description
    // is passed separately at the end. The big avatar comes before the small one, as in
    // sendUpdateGroupAvatarV2.
    virtual void sendNewGroupChatV4(quint64 opaqueData, const QByteArray& groupChatName,
                                    const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
                                    const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
                                    qint64 chatPropertiesBits, const QByteArray& creatorDescription) = 0;
    virtual void sendCreateOrJoinNewGroupChat(quint64 opaqueData, const CreateOrJoinNewGroupChatData& data) = 0;
    virtual void sendGetGroupChatV4(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendGetUserGroupChats(quint64 opaqueData) = 0;
    // The three known hashes have the same type and stand in the order members, small avatar,
    // name. A swapped pair would compile and compare the wrong things.
    virtual void sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId, quint64 knownHashOfMembers,
                                                  quint64 knownHashOfSmallAvatar, quint64 knownHashOfChatName) = 0;
    virtual void sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) = 0;
    virtual void sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url) = 0;
    virtual void sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url) = 0;
    virtual void sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId, quint64 knownCertificatesHash) = 0;
    virtual void sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId, const QByteArray& groupChatBigAvatar,
                                         const QByteArray& groupChatSmallAvatar) = 0;
    virtual void sendUpdateGroupName(quint64 opaqueData, qint64 groupId, const QByteArray& groupName) = 0;
    // The two lists differ in shape: a member to add comes with a description, while a member to
    // remove is named by the hash alone.
    virtual void sendUpdateGroupChatMembers(quint64 opaqueData, qint64 groupId,
                                            const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
                                            const QList<QByteArray>& membersToRemove) = 0;
    virtual void sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId, const QByteArray& newUser,
                                           const QByteArray& newUserDescription) = 0;
    virtual void sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId, const QByteArray& deletedUser) = 0;
    virtual void sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user, bool set) = 0;
    virtual void sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute) = 0;
    virtual void sendUnsubscribeGroupChat(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendCloseGroupChat(quint64 opaqueData, qint64 serverGroupId) = 0;
    virtual void sendDeleteGroupChat(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendDeleteChatForAll(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                               quint64 hashOfKnownCertificates) = 0;
    virtual void sendScreenshotTaken(quint64 opaqueData, qint64 groupId, const QByteArray& singleChatMateLoginHash) = 0;
    virtual void sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId) = 0;
    virtual void sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key, const QByteArray& referrer,
                                bool temporary) = 0;
    virtual void sendWhichUrl(quint64 opaqueData, const QByteArray& url, const QByteArray& normalizedUrl) = 0;
    virtual void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url, int timeout) = 0;
    virtual void sendDeleteMessages(quint64 opaqueData, const QList<DeletedMessage>& messages,
                                    bool deleteEverywhere) = 0;
    virtual void sendMoveChatDeviceHorizons(quint64 opaqueData,
                                            const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) = 0;
    // Service messages are marked by a byte array and ordinary messages by a 64-bit number, as in
    // updateChatLastReadPtr. The two kinds of read pointer cannot stand in for each other.
    virtual void sendSetChatsLastReadServiceMessageForDevice(
        quint64 opaqueData, const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) = 0;
    virtual void updateChatLastReadPtr(quint64 opaqueData, qint64 chatId, qint64 lastReadMessageId) = 0;
    virtual void sendNonSecretChatMessage(quint64 opaqueData, const NonSecretChatMessage& message) = 0;
    // The chat id is unsigned here, while updateChatLastReadPtr takes it signed. The implicit
    // conversion keeps the bits.
    virtual void getChatUnreadMessageCount(quint64 opaqueData, quint64 chatId) = 0;
    virtual void getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) = 0;
    // There is no opaque, so no result can be matched to this call and a caller cannot wait for
    // it.
    virtual void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) = 0;
    // Notices without an answer, sent only while logged in.
    virtual void sendActivityStatus(const QByteArray& receiverHash, quint16 status) = 0;
    // Takes a list of receivers together with the group id, where the status for a single contact
    // takes one hash.
    virtual void sendGroupActivityStatus(const QList<QByteArray>& receiversHash, qint64 serverGroupId,
                                         quint16 status) = 0;

signals:
    // The enum is written with its class name although the class is in scope. The meta-object
    // system keeps parameter types as text, and a connection by name or a queued delivery needs
    // the full name to find the type.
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
    // The session state is a plain int and has meaning just when the result reports success.
    void callbackContinueSessionResult(quint64 opaque, quint64 result, int sessionState);

    // Account, session, device and settings results.
    void callbackNewUserResult(quint64 opaqueData, quint64 result, const QByteArray& captcha, int ttl,
                               const QByteArray& sessionId, int sessionTtl);
    void callbackNewUserWithoutCaptchaResult(quint64 opaqueData, quint64 result);
    // One of the two arrays is empty: the captcha after a failure, the card
    // after a success.
    void callbackNewUserVerifyResult(quint64 opaqueData, quint64 result, const QByteArray& newCaptcha,
                                     const QByteArray& existentVCardData);
    // The server's answer always reports 0; the result is signed.
    void callbackCodeResent(quint64 opaqueData, qint64 result);
    // The result is signed, as in callbackCodeResent. A comparison with a LocalResult constant
    // mixes signed and unsigned, which works because those constants fit into the positive range
    // of qint64.
    void callbackNewCaptcha(quint64 opaqueData, qint64 result, const QByteArray& captcha);
    void callbackCheckLoginResult(quint64 opaqueData, quint64 result);
    void callbackChangeLoginPasswordResult(quint64 opaqueData, quint64 result);
    void callbackCertReq(quint64 opaqueData, quint64 result, quint64 reqId);
    void callbackCertMakeResult(quint64 opaqueData, quint64 result, const CertMakeResultParams& params);
    void callbackGetContentCertResult(quint64 opaqueData, quint64 resultCode, const QByteArray& cert);
    // The server's answer always reports 0.
    void callbackEncryptionCertsV4Result(quint64 opaqueData, quint64 result, const QByteArrayList& certificates,
                                         quint8 findResult);
    // Reports a match with the known hash as a bool, where callbackEncryptionCertsV4Result has a
    // findResult byte. A handler written for one cannot be reused for the other unchanged.
    void callbackOwnEncryptionCertsV4Result(quint64 opaqueData, quint64 result,
                                            const QByteArrayList& ownEncryptionCerts, bool hashMatches);
    void callbackSMAPIRenewTokenResult(quint64 opaqueData, quint64 result, const QByteArray& token);
    // A bool cannot say "unknown", so a failed request still delivers some value in enabled. Read
    // the result code first, or a failure may be taken for two-factor being off.
    void callbackIs2FAEnabledResultReceived(quint64 opaqueData, quint64 resultCode, bool enabled);
    void callbackSet2FAKeyResultReceived(quint64 opaqueData, quint64 resultCode);
    void callbackCurrentDeviceNameUpdatedWithResult(quint64 opaqueData, quint64 result);
    // An empty list means "no devices" just when the result is a success.
    void callbackDeviceList(quint64 opaqueData, quint64 result, const QList<DeviceInfo>& devList);
    // The server's answer always reports one removed row.
    void callbackDeviceRemoved(quint64 opaqueData, quint64 result, int rowsDeleted);
    void callbackSaveAppleVoipTokenResult(quint64 opaqueData, quint64 resultCode);
    void callbackSendMessagingErrorInfoResult(quint64 opaqueData, quint64 result);
    // The server gives no answer: only the local results come.
    void callbackSaveTokenV2Result(quint64 opaqueData, quint64 resultCode);
    // Emitted once the connection is already going down.
    void callbackConnectionPreempted(const QByteArray& otherDeviceName);
    void callbackNowYouTester();
    // The types qulonglong and uchar are the same to the compiler as quint64 and quint8. A
    // connection made with SIGNAL and SLOT compares the spelling, though, so such a slot must use
    // the words written here.
    void callbackClientSettingsResult(const QMap<QString, QString>& clientSettings, uchar contourInfo,
                                      qulonglong clientSettingsHash, bool changed);
    // Chat and group-chat.
    void callbackDeleteChatForAllResult(quint64 opaqueData, quint64 result);
    void callbackExcludeGroupChatUserResult(quint64 opaqueData, quint64 resultCode);
    void callbackCloseGroupChatResult(quint64 opaqueData, quint64 resultCode);
    void callbackUpdateGroupChatMembersResult(quint64 opaqueData, quint64 resultCode);
    void callbackUnsubscribeGroupChatResult(quint64 opaqueData, quint64 resultCode);
    void callbackUpdateGroupChatAvatarV2Result(quint64 opaqueData, quint64 resultCode);
    void callbackUpdateGroupChatNameResult(quint64 opaqueData, quint64 resultCode);
    void callbackAcceptGroupChatInviteResult(quint64 opaqueData, quint64 resultCode, qint64 serverGroupId);
    // The ids are in a list of quint64, while
    // callbackGetChatsWithUnreadServiceMessageForDeviceResult has a list of qint64. Single values
    // convert silently, but the two list types do not, so a shared handler needs a copy loop.
    void callbackGetUserGroupChatsResult(quint64 opaqueData, quint64 resultCode, const QList<quint64>& chatIds);
    void callbackSetGroupChatMuteResult(quint64 opaqueData, quint64 resultCode);
    void callbackSetGroupChatAdminResult(quint64 opaqueData, quint64 resultCode);
    void callbackNewGroupChatV4Result(quint64 opaqueData, quint64 resultCode, qint64 groupId);
    void callbackGetGroupChatV4Result(quint64 opaqueData, quint64 resultCode, qint64 groupId,
                                      const GetGroupChatResultParamsV4& params);
    void callbackAddNewGroupChatUserResult(quint64 opaqueData, quint64 resultCode);
    void callbackJoinToChatResult(quint64 opaqueData, quint64 result);
    void callbackGetChatInfoByChatIdResult(quint64 opaqueData, quint64 resultCode, qint64 groupId,
                                           const ChatInfoParams& params);
    void callbackGetShortUrlToChatResult(quint64 opaqueData, quint64 result, qint64 chatServerId, const QByteArray& url);
    void callbackGetLinkedChatInfoByUrlResult(quint64 opaqueData, quint64 resultCode, qint64 groupId,
                                              const ChatInfoParams& params);
    // Delivers two horizons for the new chat: a number for ordinary messages and a byte array for
    // service messages.
    void callbackNewSingleChatResult(quint64 opaqueData, quint64 resultCode, qint64 chatId, qint64 messageHorizon,
                                     const QByteArray& serviceMessageHorizon);
    void callbackCreateOrJoinNewGroupChatResult(quint64 opaqueData, quint64 resultCode, qint64 groupId);
    void callbackCheckAndGetChatInfoIfChangedResult(quint64 opaqueData, quint64 resultCode, uchar fieldPresence,
                                                    const CheckAndGetChatInfoIfChangedResultParams& params);
    void callbackGetPreviewForUrlResult(quint64 opaqueData, quint64 result, const QByteArray& previewData);
    void callbackWhichUrlResult(quint64 opaqueData, quint64 result, int type, const QByteArray& url);
    // Identifies the chat by url, title and avatar and has no group id, unlike the result of the
    // lookup by chat id. A receiver that needs the id cannot get it from this signal.
    void callbackGetChatInfoByChatUrlResult(quint64 opaqueData, quint64 result, const QByteArray& url,
                                            const QByteArray& title, const QByteArray& avatar);
    void callbackDeleteGroupChatResult(quint64 opaqueData, quint64 result);
    void callbackScreenshotTakenResult(quint64 opaqueData, quint64 resultCode);
    // Results in parts.
    void callbackGetChatMembersInfoV2Result(quint64 opaqueData, quint64 result, const QByteArrayList& certs,
                                            bool certsMatch);
    // The group id comes back beside the avatar, so the picture can be assigned without a table
    // from opaque to group.
    void callbackGetGroupAvatarV2Result(quint64 opaqueData, quint64 resultCode, qint64 groupId,
                                        const QByteArray& avatar);
    void callbackGetChatCommentsInfoResult(quint64 opaqueData, quint64 resultCode, qint64 groupId,
                                           const ChatCommentsInfoParams& params);
    void callbackGetGroupEncryptionCertsV4Result(quint64 opaqueData, quint64 result, qint64 groupId,
                                                 const QByteArrayList& certs, uchar findResult);
    // Notifications.
    void callbackGroupChatActivityStatusChanged(const QByteArray& loginHash, qint64 serverGroupId, ushort status);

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
    // The list is not optional here, unlike in the V4 result, so an empty list does not tell
    // whether the server sent none.
    void callbackGetModifiedChatsInfoV6Result(quint64 opaqueData, quint64 resultCode,
                                              const QList<ModifiedChatsInfoV6Item>& chatsData);
    // Comes without a request, so there is no opaque or result. Receivers on another thread get a
    // copy of the message, which requires its type to be known to the meta-type system.
    void callbackChatMessageNotification(qint64 chatId, const GetChatMessagesRawResult::MessageData& message);
    void callbackChatReadPtrNotification(const ReadPointerData& notificationData);

    // Contact results and activity notifications.
    void callbackImportContactsResult(quint64 opaqueData, quint64 result, qint64 sessionId, qint8 partNumber,
                                      qint64 importedContactsCount, qint64 potentialContactsCount);
    // A local failure also arrives here, with an empty list. Replacing a stored block list without
    // reading the result would clear it after a mere time-out.
    void callbackBlockedContactsListReceived(quint64 opaqueData, quint64 result, const QByteArrayList& blockedContacts);
    void callbackAddContactToBlockListResult(quint64 opaqueData, quint64 result);
    void callbackRemoveContactFromBlockListResult(quint64 opaqueData, quint64 result);
    // Serves both forms of the answer, whole and in parts, so a receiver need not know which one
    // the server chose.
    void callbackGetUserVCardResult(quint64 opaqueData, quint64 result, const QByteArray& vCard);
    void callbackSetUserVCardV2Result(quint64 opaqueData, quint64 result);
    void callbackAddToContactListResult(quint64 opaqueData, quint64 resultCode);
    void callbackRemoveFromContactListResult(quint64 opaqueData, quint64 resultCode);
    void callbackSaveContactVCardResult(quint64 opaqueData, quint64 resultCode);
    void callbackGetUserAvatarResult(quint64 opaqueData, quint64 result, const QByteArray& avatar);
    void callbackGetContactListResult(quint64 opaqueData, quint64 resultCode, const QList<ContactListRecord>& contacts);
    void callbackGetContactVCardResult(quint64 opaqueData, quint64 result, const QByteArray& vCard);
    void callbackGetContactAvatarResult(quint64 opaqueData, quint64 result, const QByteArray& avatar);
    // The hash is that of the contact whose status changed, not of the account. The status has the
    // same 16-bit width as the one sent with sendActivityStatus.
    void callbackContactActivityStatusChanged(const QByteArray& senderHash, ushort status);

    // Call signalling.
    void callbackServerCall(const ServerCallParams& params);
    // The call id takes the first place, where request results have the opaque; the result stays
    // second. A handler that treats the first argument as an opaque would look up the wrong
    // request.
    void callbackServerCallConfirm(qint64 callId, quint64 result, qint64 calleeDeviceHash,
                                   const QHostAddress& destAddress, quint16 destUdpPort);
    void callbackCallError(qint64 callId, quint64 errorCode);
    void callbackBreakCall(qint64 callId);
    void callbackServerUdpPortCatchConfirm(quint16 udpPort, qint64 key);
    void callbackStartRinging(qint64 callId, const QByteArray& callerLoginHash, qint64 callerDeviceHash);
    void callbackStopRinging(qint64 callId, qint64 reason);
    void callbackClientCallResult(qint64 initialCallId, quint64 result, const ClientCallResultParams& params);
    // Has the same parameter type as callbackAcceptCall, so one slot could serve both, but it
    // could then not tell from the type which of the two arrived.
    void callbackStartCall(const CallDefinitionParams& params);
    void callbackAcceptCall(const CallDefinitionParams& params);
    void callbackGroupCallNotify(qint64 groupCallId, qint64 groupId, const QByteArray& initiatorHash,
                                 const QDateTime& startDate);
    void callbackGroupCallMemberConnected(qint64 callId, qint64 groupId, const QByteArray& loginHash);
    void callbackGroupCallMemberDisconnected(qint64 callId, qint64 groupId, const QByteArray& loginHash);
    // The server asks this client for the key. The reply goes through
    // sendGetGroupCallEncryptionKeyResult, which takes the same group call id, login hash and
    // device hash, so the receiver must keep all three until it answers.
    void callbackGetGroupCallEncryptionKey(qint64 groupCallId, const QByteArray& loginHash, qint64 deviceHash,
                                           const QByteArray& certPem);
    void callbackGroupCallEndNotify(qint64 groupCallId, qint64 groupId);
    void callbackGroupCallInitiatorNotify(qint64 groupCallId, qint64 groupId, const QDateTime& startDate);
    // The last argument is the id of the group, not of the call.
    void callbackStartGroupCallResult(quint64 opaqueData, quint64 resultCode, qint64 serverGroupId);
    // A failed request gives no members.
    void callbackGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId, const QByteArrayList& loginHashes);
    // The result code comes last here and the group call id first, against the usual order. The
    // key has no meaning until the code has been read.
    void callbackRequestGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& encryptionKey,
                                                     quint64 resultCode);
    void callbackGroupCallServerKeys(const GroupCallServerKeysParams& params);
};

// The optional type has to be declared before it can travel in a QVariant or a queued signal, as
// it does in callbackGetModifiedChatsInfoV4Result. The macro specialises a Qt template, so it
// stands outside the class and at global scope.
Q_DECLARE_METATYPE(std::optional<QList<Messenger::ChatUserInfoData>>)
