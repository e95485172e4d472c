/*
 * Sorts links by scheme and carries those that need data from the core through a wait. A chat or
 * message link first has its chat loaded, then its message fetched, and ends in pendingAppUrl_,
 * where it stays until the interface acknowledges it or a later link replaces it. Links in
 * progress are parked in chatWaits_, contactWaits_ and messageWaits_; an answer takes the entry
 * out, and a restart of the core asks again for what is left. Links that are neither the
 * application's own nor local files go to the chat repository, and onProcessUrlResult continues
 * with the verdict.
 */
#include "services/applinkservice.h"

#include "appinfo.h"
#include "globalconstants.h"
#include "htmllink.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"
#include "services/coreservice.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QUrlQuery>

#include <utility>

// The threshold is warning, so the debug lines about dropped links show up only once debug output
// is enabled for this category.
Q_LOGGING_CATEGORY(lcAppLinkService, "app.linkService", QtWarningMsg)

namespace {

// Marks the message an ordinary link was found in. onProcessUrlResult reads the item for join
// links and strips it before a link leaves the program.
const QString kMessageIdQueryName = QStringLiteral("kvezd_msg_id");

class DesktopUrlOpener : public ExternalUrlOpener
{
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

// What may leave the program: web pages of a named host, and mail.
bool isSafeOutsideUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // Mail links carry an address in the path and have no host, so the host test above must not
    // apply to them.
    return scheme == QLatin1String("mailto");
}

// A link is outside input: the message it names must lie in the chat it
// names, or that chat would open showing another chat's message.
bool messageIsInLinkedChat(const QUrl& url, const QSharedPointer<MessageEntry>& message)
{
    // For example, a link naming chat 5 and message 9 fails here when message 9 belongs to chat 7.
    return message->chatId() == AppLinkUrls::chatIdFromUrl(url);
}

QUrl withoutQueryItem(QUrl url, const QString& key)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    url.setQuery(query);
    return url;
}

}  // namespace

AppLinkService::AppLinkService(QObject* parent)
    : AppLinkService(std::make_unique<DesktopUrlOpener>(), parent)
{
}

// Takes ownership of the opener, which must not be null: openExternalUrl calls it unchecked.
AppLinkService::AppLinkService(std::unique_ptr<ExternalUrlOpener> opener, QObject* parent)
    : IClientService(parent)
    , opener_(std::move(opener))
{
    // Lets Int64 signal arguments travel through queued connections, which need the type
    // registered by name.
    qRegisterMetaType<Int64>();
}

AppLinkService::~AppLinkService() = default;

void AppLinkService::setCoreService(const std::shared_ptr<CoreService>& core)
{
    // core_ is weak, so the previous core may already be gone, and its connections with it. If it
    // still lives, its restarts must no longer reach this service.
    if (const std::shared_ptr<CoreService> previous = core_.lock())
        disconnect(previous.get(), nullptr, this, nullptr);
    core_ = core;
    // Queued: the repositories first take back, in their own slots, the loads
    // the stopped core left unanswered.
    if (core)
        connect(core.get(), &CoreService::coreStarted, this, &AppLinkService::onCoreStarted, Qt::QueuedConnection);
}

void AppLinkService::onCoreStarted()
{
    // The waits are moved out first because openChatOrMessage may enter the same chats again,
    // which would change the hash under the loop. The contact waits below are handled the same
    // way.
    const QHash<qint64, ChatWait> chatWaits = std::exchange(chatWaits_, {});
    for (const ChatWait& wait : chatWaits) {
        for (const QUrl& url : wait.urls)
            openChatOrMessage(url);
    }
    const QHash<qint64, ContactWait> contactWaits = std::exchange(contactWaits_, {});
    for (auto it = contactWaits.cbegin(); it != contactWaits.cend(); ++it) {
        for (const QUrl& url : it->urls)
            openContactDetails(url, it.key());
    }
    // keys() is a copy, so requestWaitingMessage may remove entries while the loop runs. Each wait
    // keeps its number, so a late answer to the earlier request and the answer to this one meet
    // the same entry, and whichever comes first uses it up.
    for (const quint64 wait : messageWaits_.keys())
        requestWaitingMessage(wait);
}

QString AppLinkService::makeContactLink(qint64 contactId, const QString& text)
{
    return makeHtmlLink(AppLinkUrls::makeContactUrl(contactId), text);
}

QString AppLinkService::downloadLink() const { return AppInfo::downloadUrl(); }

// A link of the application itself, not the web address: when it is opened, handleAppUrl replaces
// it with the privacy policy's URL.
QString AppLinkService::policyLink() const { return AppLinkUrls::makeAppUrlPrefix(AppLinkUrls::ShowPolicy); }

QString AppLinkService::supportChatLink() const { return AppLinkUrls::makeAppUrlPrefix(AppLinkUrls::SupportChat); }

QString AppLinkService::messageIdQueryName() const { return kMessageIdQueryName; }

QString AppLinkService::appStoreLink() const { return AppInfo::appStoreUrl(); }

QString AppLinkService::googlePlayLink() const { return AppInfo::googlePlayUrl(); }

QString AppLinkService::supportEmail() const { return AppInfo::supportEmail(); }

QUrl AppLinkService::externalAuthUrl() const
{
    qCCritical(lcAppLinkService) << "externalAuthUrl" << "Invalid method call";
    return {};
}

void AppLinkService::openLink(const QString& url) { route(url, LinkOrigin::Interface); }

void AppLinkService::openOutsideLink(const QString& url) { route(url, LinkOrigin::Outside); }

void AppLinkService::route(const QString& text, LinkOrigin origin)
{
    QUrl url(text, QUrl::TolerantMode);
    // A bare path such as "/tmp/a.txt" has no scheme. As a file URL it meets the local file rule
    // below instead of going to the core.
    if (url.scheme().isEmpty())
        url = QUrl::fromLocalFile(text);
    // The application's own links are settled here, before the core is asked, since their targets
    // are signals and views of this program.
    if (url.scheme() == GlobalConstants::kInternalUrlScheme) {
        handleAppUrl(url);
        return;
    }
    if (url.scheme() == AppInfo::urlScheme())
        return;
    if (url.isLocalFile()) {
        // A link in a message must not make the interface take a local file.
        if (origin != LinkOrigin::Outside) {
            qCDebug(lcAppLinkService) << "openLink(): Dropped a local file link";
            return;
        }
        pendingFileUrls_.append(url);
        emit pendingFileUrlsChanged();
        return;
    }
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestProcessUrl(url.toString());
}

void AppLinkService::handleAppUrl(const QUrl& url)
{
    qint64 contactId = 0;
    // contactId is filled in for contact links. There is no default branch, so a compiler that
    // checks enum switches can point out a link type added later.
    switch (AppLinkUrls::parseAppUrl(url, &contactId)) {
    case AppLinkUrls::Invalid:
        qCWarning(lcAppLinkService) << "openLink(): Unknown path:" << url;
        break;
    case AppLinkUrls::AboutContainer:
        emit showInfoAboutContainer();
        break;
    case AppLinkUrls::Chat:
    case AppLinkUrls::Message:
        openChatOrMessage(url);
        break;
    case AppLinkUrls::ShowPolicy:
        openExternalUrl(QUrl(AppInfo::privacyPolicyUrl(), QUrl::TolerantMode));
        break;
    case AppLinkUrls::SupportChat:
        emit openSupportChat();
        break;
    case AppLinkUrls::ContactDetails:
        openContactDetails(url, contactId);
        break;
    case AppLinkUrls::ResendCaptcha:
        emit resendCaptcha();
        break;
    case AppLinkUrls::ResendEmail:
        emit resendEmailCode();
        break;
    case AppLinkUrls::ResendPhoneCode:
        emit resendPhoneCode();
        break;
    }
}

void AppLinkService::openChatOrMessage(const QUrl& url)
{
    const AppLinkUrls::AppUrlType type = AppLinkUrls::parseAppUrl(url);
    if (type != AppLinkUrls::Chat && type != AppLinkUrls::Message) {
        emit openLinkFailed(url);
        return;
    }
    const qint64 chatId = AppLinkUrls::chatIdFromUrl(url);
    const qint64 messageId = AppLinkUrls::messageIdFromUrl(url);
    // Only a link with neither id is refused. With a message id of 0 it is a plain chat link, and
    // openMessageOf skips the message step.
    if (chatId == 0 && messageId == 0) {
        emit openLinkFailed(url);
        return;
    }
    if (chatId != 0) {
        const auto chats = ServiceRegistry::instance().get<ChatRepository>();
        const QSharedPointer<Chat> chat = chats ? chats->getChatById(chatId) : nullptr;
        // The repository hands out an unloaded chat for any id: only its load
        // tells whether the core knows it.
        if (!chat || chat->loadState() == ILoadable::LoadFailed) {
            emit openLinkFailed(url);
            return;
        }
        if (!chat->isLoaded()) {
            // Links to one chat share an entry: two clicks on chat 5 during its load give one wait
            // with two URLs, and one answer serves both. The entry and the connection are made
            // before load(), so an answer given during that call is not missed.
            ChatWait& wait = chatWaits_[chatId];
            wait.chat = chat;
            wait.urls.append(url);
            connect(chats.get(), &ChatRepository::chatDataLoaded, this, &AppLinkService::onChatDataLoaded,
                    Qt::UniqueConnection);
            chats->load(chat);
            // Without a core to ask the chat stays unloaded: nothing will
            // say that it exists.
            if (chat->isNotLoaded()) {
                chatWaits_.remove(chatId);
                emit openLinkFailed(url);
            }
            return;
        }
    }
    openMessageOf(url);
}

void AppLinkService::onChatDataLoaded(qlonglong chatId)
{
    // The signal also reports chats no link waits for, and it can arrive while the load is still
    // running; in that case the wait stays for a later signal.
    const auto it = chatWaits_.find(chatId);
    if (it == chatWaits_.end() || it->chat->isLoading())
        return;
    // Copied and erased before anything is emitted: a receiver may open another link, which could
    // change chatWaits_ and invalidate the iterator.
    const ChatWait wait = *it;
    chatWaits_.erase(it);
    for (const QUrl& url : wait.urls) {
        if (wait.chat->isLoaded())
            openMessageOf(url);
        else
            emit openLinkFailed(url);
    }
}

// A contact id in a link is outside input: the details show only a contact
// the core knows, never an empty card that offers to write to or call nobody.
void AppLinkService::openContactDetails(const QUrl& url, qint64 contactId)
{
    // An id of 0 stands for no contact and fails without asking the repository.
    const auto contacts = contactId != 0 ? ServiceRegistry::instance().get<ContactRepository>() : nullptr;
    const QSharedPointer<Contact> contact = contacts ? contacts->getContactById(contactId) : nullptr;
    if (!contact || contact->loadState() == ILoadable::LoadFailed) {
        emit openLinkFailed(url);
        return;
    }
    if (contact->isLoaded()) {
        emit showContactDetails(Int64(contactId));
        return;
    }
    ContactWait& wait = contactWaits_[contactId];
    wait.contact = contact;
    wait.urls.append(url);
    connect(contacts.get(), &ContactRepository::contactDataChanged, this, &AppLinkService::onContactDataChanged,
            Qt::UniqueConnection);
    // A contact that is already loading needs no second request; the link just joins the wait.
    if (contact->isNotLoaded())
        contacts->load(contact);
    // Without a core to ask the contact stays unloaded.
    if (contact->isNotLoaded()) {
        contactWaits_.remove(contactId);
        emit openLinkFailed(url);
    }
}

void AppLinkService::onContactDataChanged(const QSharedPointer<Contact>& contact)
{
    // A null contact is mapped to end(), so the test below covers it together with contacts no
    // link waits for.
    const auto it = contact ? contactWaits_.find(contact->id()) : contactWaits_.end();
    if (it == contactWaits_.end() || it->contact->isLoading())
        return;
    // Taken out before emitting, for the same reason as in onChatDataLoaded.
    const ContactWait wait = *it;
    contactWaits_.erase(it);
    for (const QUrl& url : wait.urls) {
        if (wait.contact->isLoaded())
            emit showContactDetails(Int64(wait.contact->id()));
        else
            emit openLinkFailed(url);
    }
}

// Ends in one of three ways: the link becomes pending at once, it fails, or it waits for its
// message. A cached message is checked directly and saves the request.
void AppLinkService::openMessageOf(const QUrl& url)
{
    const qint64 messageId = AppLinkUrls::messageIdFromUrl(url);
    if (messageId != 0) {
        const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
        if (!messages) {
            emit openLinkFailed(url);
            return;
        }
        if (const QSharedPointer<MessageEntry> cached = messages->cachedMessage(messageId)) {
            if (!messageIsInLinkedChat(url, cached)) {
                qCWarning(lcAppLinkService) << "openLink(): The message is not in the linked chat:" << url;
                emit openLinkFailed(url);
                return;
            }
        } else {
            // Waits are keyed by a running number, not by message id, so two links to the same
            // message are each answered, and the map's order is the order of arrival.
            const quint64 wait = ++lastMessageWait_;
            messageWaits_.insert(wait, url);
            requestWaitingMessage(wait);
            return;
        }
    }
    setPendingAppUrl(url);
}

void AppLinkService::requestWaitingMessage(quint64 wait)
{
    // Copied, because the entry may be removed below while the URL is still needed for the failure
    // signal.
    const QUrl url = messageWaits_.value(wait);
    const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
    const std::shared_ptr<CoreService> core = core_.lock();
    // Without the core's chats the repository never answers.
    if (!messages || (core && !core->chatsManager())) {
        messageWaits_.remove(wait);
        emit openLinkFailed(url);
        return;
    }
    messages->requestMessage(
        AppLinkUrls::messageIdFromUrl(url),
        MessageDelegate(this, [this, wait](qint64, const QSharedPointer<MessageEntry>& message) {
            // The entry is gone if an earlier answer to the same wait has used it up, which can
            // happen when a restart of the core repeated the request.
            const auto it = messageWaits_.find(wait);
            if (it == messageWaits_.end())
                return;
            const QUrl url = it.value();
            messageWaits_.erase(it);
            // The chat check is made here because the message's chat is not known before it
            // arrives.
            if (!message || message->type() == MessageEntry::Unsupported || !messageIsInLinkedChat(url, message))
                emit openLinkFailed(url);
            else
                setPendingAppUrl(url);
        }));
}

void AppLinkService::setPendingAppUrl(const QUrl& url)
{
    // There is one slot: a newer link replaces one the interface has not acknowledged yet.
    pendingAppUrl_ = url;
    emit pendingAppUrlChanged();
}

void AppLinkService::openExternalUrl(const QUrl& url)
{
    if (!isSafeOutsideUrl(url)) {
        qCDebug(lcAppLinkService) << "openExternalUrl(): Not opened, scheme" << url.scheme();
        return;
    }
    opener_->open(url);
}

void AppLinkService::clearPendingFileUrls()
{
    pendingFileUrls_.clear();
    emit pendingFileUrlsChanged();
}

void AppLinkService::acknowledgePendingAppUrl(const QUrl& url)
{
    // If link A was pending and B has replaced it, a late acknowledgement of A must not clear B.
    if (url != pendingAppUrl_)
        return;
    pendingAppUrl_.clear();
    // Queued so that an interface handler that acknowledges from within pendingAppUrlChanged is
    // not entered again before it returns. With this as context, the call is dropped if the
    // service is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { emit pendingAppUrlChanged(); }, Qt::QueuedConnection);
}

void AppLinkService::onProcessUrlResult(CoreApi::ProcessUrlResult result, const CoreApi::ProcessUrlInfo& info)
{
    const QUrl link(info.url, QUrl::TolerantMode);
    const QString outside = withoutQueryItem(link, kMessageIdQueryName).toString();
    // Drops links of the product scheme, as route does. It runs on the stripped text, so the
    // message marker does not go out with the link.
    const auto openUnlessProductLink = [this, &outside] {
        if (outside.startsWith(AppInfo::urlScheme())) {
            qCDebug(lcAppLinkService) << "Trying to open internal link in external browser!";
            return;
        }
        openExternalUrl(QUrl(outside, QUrl::TolerantMode));
    };
    // A link the core could not classify is still opened as an ordinary outside link, under the
    // scheme rules of openExternalUrl.
    if (result != CoreApi::ProcessUrlOk) {
        openUnlessProductLink();
        return;
    }
    // The info's type is the link's kind, its link kind the sub-kind.
    switch (info.type) {
    case 0:
        openUnlessProductLink();
        break;
    case 1:
        openExternalUrl(QUrl(outside, QUrl::TolerantMode));
        break;
    case 2:
        if (info.linkKind == 1) {
            // Read from the full link, since the stripped one has lost the item. A missing or
            // non-numeric value gives 0.
            const qint64 messageId = QUrlQuery(link).queryItemValue(kMessageIdQueryName).toLongLong();
            if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
                chats->requestOpenChatByJoinUrl(info.resultUrl, messageId);
        }
        break;
    default:
        break;
    }
}
