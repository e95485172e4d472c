#pragma once

#include "models/inputfeedback.h"
#include "repositories/chatdraft.h"
#include "iclientservice.h"
#include "services/messageentrystates.h"

#include "core/components/delegate.h"
#include "core/controllers/ivurlinfo.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/messageforwardresult.h"
#include "core/controllers/uifacing/stringresult.h"
#include "core/models/chatsmodeltypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QtGlobal>

// What the new-chat presenter hands over for a group chat or a channel.
struct NewChatParameters
{
    QList<qint64> members;
    QString name;
    QByteArray bigAvatar;
    QByteArray smallAvatar;
    bool encrypted = false;
};

// The first value of the answer to requestOpenSingleChat.
enum class OpenChatResult : int {
    // The core answered something unknown.
    UnknownResult = 0,
    Opened = 1,
    NoChatManager = 2,
    CoreResult1 = 3,
    ServerRefused = 4,
    StorageFailed = 5,
};
OpenChatResult openChatResultFromCore(int coreResult);

// A link of a message resolved to the address it is shown through.
struct ResolvedUrlInfo
{
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString originalUrl MEMBER originalUrl)
public:
    enum Kind {
        Nothing = 0,
        ViewOfPage = 1,
        ViewOnly = 2,
    };

    ResolvedUrlInfo() = default;
    explicit ResolvedUrlInfo(const CoreApi::IVUrlInfo& info);

    int kind = Nothing;
    QString url;
    QString originalUrl;
};

// The captcha answer of the chat service.
struct ImageData
{
    qint64 messageId = 0;
    CoreApi::StringResult imageUrl;
};

using ChatAvatarDelegate = Delegate<void(qint64, const QByteArray&)>;
using ChatsSortDatesDelegate = Delegate<void(const QList<QPair<QDateTime, qint64>>&)>;
using ChatSortDateDelegate = Delegate<void(qint64, const QDateTime&)>;
using OpenChatResultDelegate = Delegate<void(OpenChatResult, qint64)>;
using ChatIdDelegate = Delegate<void(qint64)>;
using ResolvedUrlDelegate = Delegate<void(qint64, const ResolvedUrlInfo&)>;
using SuggestedContactsDelegate = Delegate<void(const CoreApi::Int64ListResult&)>;
using CaptchaDataDelegate = Delegate<void(const ImageData&)>;
using ForwardResultDelegate = Delegate<void(const CoreApi::MessageForwardResult&)>;
using VoiceFileInfoDelegate = Delegate<void(qint64, const QByteArray&)>;
using AttachmentLimitsDelegate = Delegate<void(qint64, short)>;
// The message and whether the core still has something to send it from.
using ContentRetryDelegate = Delegate<void(qint64, bool)>;

// Everything the chat screens ask of the core that is not a cached read. Every
// operation is called on the GUI thread; one with a delegate answers through
// it at most once, on the caller's thread.
class IChatService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;
    ~IChatService() override = default;

signals:
    void callbackOpenSingleChatResult(qint64 chatId);
    void inputFeedbackReceived(qint64 chatId, InputFeedback feedback);

public slots:
    virtual void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate result) = 0;
    virtual void requestChatsSortDates(QSet<qint64> chatIds, ChatsSortDatesDelegate result) = 0;
    virtual void requestChatSortDate(qint64 chatId, ChatSortDateDelegate result) = 0;
    virtual void requestOpenSingleChat(qint64 contactId, OpenChatResultDelegate result) = 0;
    virtual void requestCreateGroupChat(const NewChatParameters& parameters, ChatIdDelegate result) = 0;
    virtual void requestCreateChannel(const NewChatParameters& parameters, ChatIdDelegate result) = 0;
    virtual void requestDeleteChat(qint64 chatId) = 0;
    virtual void requestJoinChatByMessageId(qint64 chatId, qint64 messageId, ChatIdDelegate result) = 0;
    virtual void requestJoinChatByUrl(const QString& url, const QString& referrerUrl, ChatIdDelegate result) = 0;
    virtual void requestJoinChat(qint64 chatId) = 0;
    virtual void clearChatUnreadMessageCount(qint64 chatId) = 0;
    virtual void clearChatMessages(qint64 chatId) = 0;
    virtual void removeChatMessages(qint64 chatId, QList<qint64> ids, CoreApi::RemoveChatMessagesResultDelegate result) = 0;
    virtual void updateChatDraft(qint64 chatId, const ChatDraft& draft) = 0;
    virtual void setChatMuted(qint64 chatId, bool muted) = 0;
    virtual void resolveTextPreviewUrl(qint64 chatId, qint64 messageId, ResolvedUrlDelegate result) = 0;
    virtual void requestChatSuggestedContacts(qint64 chatId, const QString& text, SuggestedContactsDelegate result) = 0;
    virtual void requestCaptchaData(qint64 messageId, CaptchaDataDelegate result) = 0;
    virtual void markMessageRead(qint64 messageId) = 0;
    virtual void requestShareContact(qint64 chatId, qint64 contactId) = 0;
    virtual void requestForwardMessages(qint64 chatId, QList<qint64> messageIds, ForwardResultDelegate result) = 0;
    virtual void sendTextMessage(qint64 chatId, const QString& text, const QByteArray& textEntities,
                                 qint64 replyToMessageId) = 0;
    virtual void sendMessageWithFile(qint64 chatId, const QString& fileName, const QString& text,
                                     qint64 replyToMessageId) = 0;
    virtual void sendMessageWithImage(qint64 chatId, const QString& preparedImageKey, const QString& text,
                                      qint64 replyToMessageId) = 0;
    virtual void sendVoiceMessage(qint64 chatId, const QString& fileName, const QString& text) = 0;
    virtual void editTextMessage(const QString& text, const QByteArray& textEntities, qint64 messageId) = 0;
    virtual void requestVoiceFileInfo(const QString& path, VoiceFileInfoDelegate result) = 0;
    // A negative resize number stands for the attachment itself.
    virtual void startContentDownload(qint64 messageId, qint8 resizeNumber) = 0;
    virtual void stopContentDownload(qint64 messageId) = 0;
    virtual void startContentUpload(qint64 messageId) = 0;
    virtual void stopContentUpload(qint64 messageId) = 0;
    // The Retry of a failed attachment: uploadable, or a forward left without
    // its source, which the core looks for again. Answered once the core has
    // tried; never answered when the core held it in neither state.
    virtual void retryContentUpload(qint64 messageId, ContentRetryDelegate result) = 0;
    // Posts again an own message without a file that the service turned
    // away for good; any other message is left as it is.
    virtual void resendMessage(qint64 messageId) = 0;
    virtual void requestAttachmentLimits(AttachmentLimitsDelegate result) = 0;
    virtual void setAttachmentMessageContentProgress(qint64 messageId, double progress) = 0;
    virtual void setAttachmentMessageContentState(qint64 messageId, MessageContentStates::ContentState state) = 0;
    virtual void setVoiceMessageProgress(qint64 messageId, float position) = 0;
    virtual void setVoiceMessageState(qint64 messageId, VoicePlaybackStates::State state) = 0;
};

Q_DECLARE_METATYPE(NewChatParameters)
Q_DECLARE_METATYPE(ResolvedUrlInfo)
Q_DECLARE_METATYPE(ImageData)
