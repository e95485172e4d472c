#pragma once

#include "applinkurls.h"
#include "iclientservice.h"
#include "int64.h"

#include "core/controllers/uifacing/linkpreviewresults.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcAppLinkService)

// Hands a link to whatever opens it outside the program.
class Chat;
class Contact;
class CoreService;

class ExternalUrlOpener
{
public:
    virtual ~ExternalUrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// Decides where every link the desktop opens goes: the application's own
// links become navigation signals, links of the product scheme are dropped,
// local files from outside the program wait for the interface, and any other
// link is classified by the core first; only web and mail links are ever
// handed outside. GUI thread.
class AppLinkService : public IClientService
{
    Q_OBJECT
    Q_PROPERTY(QString downloadLink READ downloadLink CONSTANT)
    Q_PROPERTY(QString policyLink READ policyLink CONSTANT)
    Q_PROPERTY(QString supportChatLink READ supportChatLink CONSTANT)
    Q_PROPERTY(QString messageIdQueryName READ messageIdQueryName CONSTANT)
    Q_PROPERTY(QString appStoreLink READ appStoreLink CONSTANT)
    Q_PROPERTY(QString googlePlayLink READ googlePlayLink CONSTANT)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    Q_PROPERTY(QList<QUrl> pendingFileUrls READ pendingFileUrls NOTIFY pendingFileUrlsChanged)
    Q_PROPERTY(QUrl pendingAppUrl READ pendingAppUrl NOTIFY pendingAppUrlChanged)
    Q_PROPERTY(QUrl externalAuthUrl READ externalAuthUrl CONSTANT)

public:
    using AppUrlType = AppLinkUrls::AppUrlType;

    // Opens outside links with the desktop's default handler.
    explicit AppLinkService(QObject* parent = nullptr);
    AppLinkService(std::unique_ptr<ExternalUrlOpener> opener, QObject* parent = nullptr);
    ~AppLinkService() override;

    // Also plain functions: the text code builds links without an instance.
    Q_INVOKABLE static QString makeChatUrl(Int64 chatId) { return AppLinkUrls::makeChatUrl(chatId); }
    Q_INVOKABLE static QString makeMessageUrl(Int64 chatId, Int64 messageId)
    {
        return AppLinkUrls::makeMessageUrl(chatId, messageId);
    }
    Q_INVOKABLE static QString makeContactUrl(Int64 contactId) { return AppLinkUrls::makeContactUrl(contactId); }
    Q_INVOKABLE static Int64 messageIdFromUrl(const QUrl& url) { return AppLinkUrls::messageIdFromUrl(url); }
    Q_INVOKABLE static Int64 chatIdFromUrl(const QUrl& url) { return AppLinkUrls::chatIdFromUrl(url); }
    // An anchor to the contact around the text, which must arrive escaped.
    static QString makeContactLink(qint64 contactId, const QString& text);

    QString downloadLink() const;
    QString policyLink() const;
    QString supportChatLink() const;
    QString messageIdQueryName() const;
    QString appStoreLink() const;
    QString googlePlayLink() const;
    QString supportEmail() const;
    QList<QUrl> pendingFileUrls() const { return pendingFileUrls_; }
    QUrl pendingAppUrl() const { return pendingAppUrl_; }
    // Not supported: a critical line and an empty URL.
    QUrl externalAuthUrl() const;

    // The core the links' chats, contacts and messages come from: a link
    // still waiting when it starts again is asked for anew, since the
    // stopped core answers nothing it was asked.
    void setCoreService(const std::shared_ptr<CoreService>& core);

    // The core's classification of a link that openLink handed to the chat
    // repository.
    void onProcessUrlResult(CoreApi::ProcessUrlResult result, const CoreApi::ProcessUrlInfo& info);

signals:
    void openSupportChat();
    void pendingFileUrlsChanged();
    void pendingAppUrlChanged();
    void openChat(Int64 chatId);
    void openChatWithContact(Int64 contactId);
    // The main view goes back to its initial state.
    void resetMainView();
    void openInstantView(const QString& viewUrl, const QString& url);
    void showContactDetails(Int64 contactId);
    void showInfoAboutContainer();
    void resendCaptcha();
    void resendEmailCode();
    void resendPhoneCode();
    void openMultimediaViewer(Int64 messageId, Int64 chatId, const QString& fileName = QString());
    void openDevicesDialog();
    // A chat or message link that cannot be opened.
    void openLinkFailed(const QUrl& url);

public slots:
    // A link the interface hands over (a click in a message, a dialog). A
    // local file named so is not taken. Virtual so that the client's tests
    // see what reaches it.
    virtual void openLink(const QString& url);
    // A link from outside the program (its command line, a second instance):
    // as openLink, and a local file waits in pendingFileUrls.
    virtual void openOutsideLink(const QString& url);
    // Only http and https with a host, and mailto; anything else is dropped.
    void openExternalUrl(const QUrl& url);
    void clearPendingFileUrls();
    // The interface has opened the pending chat or message.
    void acknowledgePendingAppUrl(const QUrl& url);

private:
    enum class LinkOrigin { Interface, Outside };

    void route(const QString& text, LinkOrigin origin);
    void handleAppUrl(const QUrl& url);
    void openChatOrMessage(const QUrl& url);
    // The message step, once the link's chat is known to the core.
    void openMessageOf(const QUrl& url);
    void setPendingAppUrl(const QUrl& url);
    void onChatDataLoaded(qlonglong chatId);
    void openContactDetails(const QUrl& url, qint64 contactId);
    void onContactDataChanged(const QSharedPointer<Contact>& contact);
    void requestWaitingMessage(quint64 wait);
    void onCoreStarted();

    std::unique_ptr<ExternalUrlOpener> opener_;
    QList<QUrl> pendingFileUrls_;
    QUrl pendingAppUrl_;
    // Links waiting for their chat's load, which tells whether the core knows
    // it; the chat is held until then.
    struct ChatWait
    {
        QSharedPointer<Chat> chat;
        QList<QUrl> urls;
    };
    QHash<qint64, ChatWait> chatWaits_;
    // The same for contact links and their contact.
    struct ContactWait
    {
        QSharedPointer<Contact> contact;
        QList<QUrl> urls;
    };
    QHash<qint64, ContactWait> contactWaits_;
    // Links waiting for their message, in the order they came; the first
    // answer to a wait is its only one.
    QMap<quint64, QUrl> messageWaits_;
    quint64 lastMessageWait_ = 0;
    std::weak_ptr<CoreService> core_;
};
