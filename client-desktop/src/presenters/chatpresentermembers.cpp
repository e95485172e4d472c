// The chat presenter's member and admin requests, group name and avatar,
// mention suggestions, comments chats and instant views.

#include "imageutils.h"
#include "models/contactsearchmodel.h"
#include "presenters/chatpresenter.h"
#include "repositories/chatrepository.h"
#include "serviceregistry.h"
#include "services/applinkservice.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"
#include "services/servicelookup.h"

#include "messenger/text/inputvalidators.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

// Passes changes of members, administrators, name and avatar to the chat repository, and requests
// for mentions, comments chats and text previews to the chat service. Names and pictures are
// checked before anything is sent, and a refusal is emitted as chatUpdateError; a failed change of
// administrator comes back later as chatActionError. The service's answers arrive through
// delegates and either fill the mentions model or make the link service open a chat, a page or a
// link.
const char* setAdminResultName(CoreApi::SetAdminResult result)
{
    switch (result) {
    case CoreApi::SetAdminResult::Ok: return "Ok";
    case CoreApi::SetAdminResult::InvalidChatId: return "InvalidChatId";
    case CoreApi::SetAdminResult::InvalidContactId: return "InvalidContactId";
    case CoreApi::SetAdminResult::InsufficientPrivileges: return "InsufficientPrivileges";
    case CoreApi::SetAdminResult::WrongCurrentRole: return "WrongCurrentRole";
    case CoreApi::SetAdminResult::UnknownError: return "UnknownError";
    case CoreApi::SetAdminResult::NetworkError: return "NetworkError";
    case CoreApi::SetAdminResult::Pending: return "Pending";
    case CoreApi::SetAdminResult::NotForSingleChat: return "NotForSingleChat";
    }
    // Reached only by a value outside the enum, since every case above returns.
    return "::CoreApi::SetAdminResult(<Invalid>)";
}

}  // namespace

// May be null. onMentionSuggestions() creates the model if there is none when a good answer
// arrives, so a caller should read it again on mentionSuggestionsReady().
QAbstractItemModel* ChatPresenter::suggestedMentionsModel() const { return mentionsModel_; }

void ChatPresenter::addMembers(QVariantList memberIds)
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestAddMembersToChat(boundChatId(), idsFromVariants(memberIds));
}

void ChatPresenter::deleteMember(Int64 memberId)
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestRemoveMembersFromChat(boundChatId(), {qint64(memberId)});
}

// The role is granted with true; setMemberToUser() sends the same request with false to take it
// away.
void ChatPresenter::setMemberToAdmin(Int64 memberId)
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestSetChatAdmin(boundChatId(), memberId, true);
}

void ChatPresenter::setMemberToUser(Int64 memberId)
{
    if (const auto chats = ServiceRegistry::instance().get<ChatRepository>())
        chats->requestSetChatAdmin(boundChatId(), memberId, false);
}

void ChatPresenter::onSetChatAdminResult(QSharedPointer<Chat> chat, CoreApi::SetAdminResult result)
{
    // Success gives no signal from here; only a failure for the bound chat goes on.
    if (!isBoundChat(chat) || result == CoreApi::SetAdminResult::Ok)
        return;
    qWarning() << "onSetChatAdminResult"
               << "Set admin error! Chat ID:" << chat->id() << "Result:" << setAdminResultName(result);
    QString text;
    switch (result) {
    // The missing right is the whole explanation, so this text has no "Set Admin failed." in
    // front.
    case CoreApi::SetAdminResult::InsufficientPrivileges:
        text = tr("Not enough rights.");
        break;
    case CoreApi::SetAdminResult::NetworkError:
        text = tr("Set Admin failed.") + QLatin1Char(' ') + tr("Network error.");
        break;
    case CoreApi::SetAdminResult::InvalidChatId:
    case CoreApi::SetAdminResult::InvalidContactId:
    case CoreApi::SetAdminResult::WrongCurrentRole:
    case CoreApi::SetAdminResult::UnknownError:
    case CoreApi::SetAdminResult::Pending:
    case CoreApi::SetAdminResult::NotForSingleChat:
        text = tr("Set Admin failed.") + QLatin1Char(' ') + tr("Try again later.");
        break;
    // A value outside the enum keeps the text empty, and the signal is still emitted.
    default:
        break;
    }
    emit chatActionError(text);
}

// True means that both arrays may be sent: both filled for a new picture, both empty to remove the
// old one. False means that the error has been emitted already, so the caller only has to stop and
// must not use the arrays.
bool ChatPresenter::avatarsFromUrl(const QUrl& url, QByteArray& small, QByteArray& big)
{
    // Cleared first, as the early return for an empty URL relies on both being empty whatever the
    // caller passed in.
    small.clear();
    big.clear();
    // Removing the picture is deliberate; a picture that cannot be read is not.
    if (url.isEmpty())
        return true;
    // No probe of the file through Qt's reader: its GIF reader, picked by the
    // name, fills the screen the bytes claim merely to answer. A file too
    // large for an avatar, or one that begins like no picture, is refused
    // unread; the rest is decoded through the checks of picture bytes.
    if (url.isLocalFile()) {
        const IContactService* contacts = ContactServiceLookup::current();
        // Without the contact service, 512 by 512 and, for the small picture, 120 by 120 pixels
        // are used.
        const QSize bigSize = contacts ? contacts->bigAvatarSize() : QSize(512, 512);
        const QSize smallSize = contacts ? contacts->smallAvatarSize() : QSize(120, 120);
        // The order of the arrays turns round here: big comes before small, the reverse of this
        // method's own parameters. Both have the same type, so a mix-up would compile.
        getAvatarsFromUrl(url, bigSize, smallSize, big, small);
        // One size alone is not enough; a picture that yields only one of them is refused.
        if (!big.isEmpty() && !small.isEmpty())
            return true;
    }
    // A URL that is not a local file ends here too; nothing is fetched from the network for an
    // avatar.
    qCWarning(lcChatPresenter) << "updateGroupAvatar" << "Unable to read the image";
    emit chatUpdateError(tr("Unable to read the image."));
    return false;
}

// Emits the error itself, so callers just return on false. validateDisplayName() does the
// checking; the text below states the limits in words and has to follow any change of that rule.
bool ChatPresenter::groupNameIsValid(const QString& name)
{
    if (CoreApi::validateDisplayName(name) == CoreApi::InputValidator::Ok)
        return true;
    qCWarning(lcChatPresenter) << "updateGroupName" << "Invalid group name";
    emit chatUpdateError(tr("The name must be 3 to 50 characters long."));
    return false;
}

void ChatPresenter::updateGroupName(QString name)
{
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    // The name is tested last, so without a repository or a chat there is no complaint about the
    // name.
    if (!chats || !chat_ || !groupNameIsValid(name))
        return;
    chats->requestUpdateChatName(chat_->id(), name);
}

void ChatPresenter::updateGroupAvatar(QUrl url)
{
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats || !chat_)
        return;
    QByteArray small;
    QByteArray big;
    if (avatarsFromUrl(url, small, big))
        chats->requestUpdateChatAvatar(chat_->id(), small, big);
}

// Both parts are checked before the single request, so a good name with an unreadable picture
// changes nothing. An empty URL removes the picture here as well; to keep it, call
// updateGroupName().
void ChatPresenter::updateGroupNameAndAvatar(QString name, QUrl url)
{
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats || !chat_ || !groupNameIsValid(name))
        return;
    QByteArray small;
    QByteArray big;
    if (avatarsFromUrl(url, small, big))
        chats->requestUpdateChatNameAndAvatar(chat_->id(), name, small, big);
}

void ChatPresenter::requestMentionSuggestions(QString filter)
{
    if (IChatService* service = ChatServiceLookup::current())
        service->requestChatSuggestedContacts(
            boundChatId(), filter,
            SuggestedContactsDelegate(this, [this](const CoreApi::Int64ListResult& result) {
                onMentionSuggestions(result);
            }));
}

void ChatPresenter::onMentionSuggestions(CoreApi::Int64ListResult result)
{
    // A failed answer keeps the previous suggestions and gives no signal.
    if (result.status != 0)
        return;
    // Created once and then reused, so a view holding the pointer stays valid across answers. The
    // presenter is its parent and deletes it.
    if (!mentionsModel_)
        mentionsModel_ = new ContactSearchModel(this);
    mentionsModel_->setContacts(result.list);
    emit mentionSuggestionsReady();
}

// Comments chats and instant views.

void ChatPresenter::openCommentsChat(Int64 messageId)
{
    qCDebug(lcChatPresenter) << Q_FUNC_INFO << qint64(messageId);
    if (IChatService* service = ChatServiceLookup::current())
        service->requestJoinChatByMessageId(boundChatId(), messageId, ChatIdDelegate(this, [this](qint64 chatId) {
                                                onJoinCommentsChatResult(chatId);
                                            }));
}

void ChatPresenter::openCommentsChatByUrl(QString url)
{
    if (IChatService* service = ChatServiceLookup::current())
        service->requestJoinChatByUrl(url, QString(),
                                      ChatIdDelegate(this, [this](qint64 chatId) { onJoinCommentsChatResult(chatId); }));
}

void ChatPresenter::onJoinCommentsChatResult(qlonglong chatId)
{
    // 0 stands for no chat: nothing is opened and no error is shown.
    if (chatId == 0)
        return;
    if (AppLinkService* links = AppLinkServiceLookup::current())
        emit links->openChat(chatId);
}

void ChatPresenter::onChatIVInfoLoaded(qlonglong chatId, ResolvedUrlInfo info)
{
    if (!isBoundChat(chatId))
        return;
    // Both addresses are stored before the signal, so a receiver reading them sees a matching
    // pair.
    ivInternalUrl_ = info.url;
    ivOriginalUrl_ = info.originalUrl;
    emit ivInfoChanged();
}

void ChatPresenter::openTextPreview(Int64 messageId)
{
    IChatService* service = ChatServiceLookup::current();
    if (!service) {
        qCWarning(lcChatPresenter).noquote() << objectName() << "openTextPreview" << "ChatService is not available";
        return;
    }
    // The answer carries an id beside the link info; onUrlResolved() uses it as the message id in
    // the address of an instant view.
    service->resolveTextPreviewUrl(boundChatId(), messageId,
                                   ResolvedUrlDelegate(this, [this](qint64 id, const ResolvedUrlInfo& info) {
                                       onUrlResolved(id, info);
                                   }));
}

void ChatPresenter::onUrlResolved(qlonglong messageId, ResolvedUrlInfo info)
{
    AppLinkService* links = AppLinkServiceLookup::current();
    if (!links)
        return;
    if (info.kind == ResolvedUrlInfo::ViewOfPage) {
        QUrl view(info.url);
        // Starts from the query the address already has, so its items are kept: "a=1" with message
        // 42 becomes "a=1", then the link service's name for the message id with 42.
        QUrlQuery query(view);
        query.addQueryItem(links->messageIdQueryName(), QString::number(messageId));
        view.setQuery(query);
        emit links->openInstantView(view.toString(), info.originalUrl);
        return;
    }
    // Only web and mail links leave the program; the link service refuses
    // and logs any other scheme.
    const QUrl url(info.url);
    // This test only writes the log line; the call below is made for every scheme. QUrl returns
    // schemes in lower case, so "HTTPS" in a link is not reported. An empty URL is passed on
    // without a log line.
    if (!url.isEmpty() && url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")
        && url.scheme() != QLatin1String("mailto"))
        qCWarning(lcChatPresenter) << "onUrlResolved" << "Link not opened, scheme" << url.scheme();
    links->openExternalUrl(url);
}
