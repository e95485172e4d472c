#pragma once

#include "core/components/corecomponent.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/readpointerdata.h"
#include "messenger/chatuserinfodata_v2.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QList>
#include <QMap>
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
    // Ends the tracking of requests in flight; their results are not reported.
    virtual void cancelRequests(const QList<quint64>& opaqueDatas) = 0;
    // Request builders; each family adds its own under its heading.
    // Session.
    virtual void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void disconnectAndStopTrying() = 0;
    virtual void backgroundReconnectiongMode() = 0;
    virtual void connectAndStartReconnectingIfNeed() = 0;

    // Chat and group-chat, and the message-side requests of the chats.
    // Built with the chat requests; until then they send nothing.
    virtual void sendGetChatInfoByChatUrl(quint64, const QByteArray&) {}
    virtual void sendWhichUrl(quint64, const QByteArray&, const QByteArray&) {}
    virtual void sendGetPreviewForUrl(quint64, const QByteArray&, int) {}
    virtual void getChatUnreadMessageCount(quint64, quint64) {}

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

    // Account, session, device and settings results.
    void callbackGetContentCertResult(quint64 opaqueData, quint64 resultCode, const QByteArray& cert);
    // The server's answer always reports 0.
    void callbackEncryptionCertsV4Result(quint64 opaqueData, quint64 result, const QByteArrayList& certificates,
                                         quint8 findResult);
    void callbackOwnEncryptionCertsV4Result(quint64 opaqueData, quint64 result,
                                            const QByteArrayList& ownEncryptionCerts, bool hashMatches);
    void callbackSMAPIRenewTokenResult(quint64 opaqueData, quint64 result, const QByteArray& token);
    void callbackClientSettingsResult(const QMap<QString, QString>& clientSettings, uchar contourInfo,
                                      qulonglong clientSettingsHash, bool changed);

    // Chat and group-chat.
    void callbackGetPreviewForUrlResult(quint64 opaqueData, quint64 result, const QByteArray& previewData);
    void callbackWhichUrlResult(quint64 opaqueData, quint64 result, int type, const QByteArray& url);
    void callbackGetChatInfoByChatUrlResult(quint64 opaqueData, quint64 result, const QByteArray& url,
                                            const QByteArray& title, const QByteArray& avatar);
    void callbackGetGroupEncryptionCertsV4Result(quint64 opaqueData, quint64 result, qint64 groupId,
                                                 const QByteArrayList& certs, uchar findResult);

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
};

Q_DECLARE_METATYPE(std::optional<QList<Messenger::ChatUserInfoData>>)
