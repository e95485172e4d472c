/*
 * Joins chats by key or by page URL, works through the channels to be joined automatically, and
 * fetches chat, comments and link information. Requests whose context is needed later are stored
 * under an opaque number, which the server's answer brings back; chats looked up by URL wait under
 * their server id. When a join is accepted before the chat exists locally, its entry stays with a
 * timer until the chat is added or time runs out. Answers and time-outs that find no entry end
 * silently, so an entry must be removed before its result is announced.
 */
#include "core/models/chatsmodel.h"

#include "core/network/serverendpoint.h"
#include "core/storages/localsettingsstorage.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace {

// 20 seconds, counted from the server's answer and not from the request, as the timer is armed in
// the result handlers.
constexpr int kChatsModelJoinTimeoutMs = 20000;
constexpr char kChatsModelAutoJoinSection[] = "autoJoinChannelsProcessed";
// Flags 0, 2, 3, 4, 5 and 6: the comments chat of a page.
constexpr qint64 kChatsModelCommentsChatBits = 0x7D;

// The server chat id and join key of an internal chat link, when both are numbers.
bool chatsModelReadChatLink(const QString& url, qint64& chatId, qint64& key)
{
    // Both numbers are required: a query of chid=42&key=7 gives 42 and 7, while chid=42 alone
    // returns false because an empty string is no number. The outputs are overwritten even then,
    // so callers must test the return value.
    const QUrlQuery query(QUrl(url).query());
    bool chatIdOk = false;
    bool keyOk = false;
    chatId = query.queryItemValue(QStringLiteral("chid")).toLongLong(&chatIdOk);
    key = query.queryItemValue(QStringLiteral("key")).toLongLong(&keyOk);
    return chatIdOk && keyOk;
}

}  // namespace

// --- the channel list ----------------------------------------------------------

void ChatsModel::onCallbackChannelsToSubscribeReceived(QStringList channelsUrls)
{
    qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackChannelsToSubscribeReceived"
                                    << QStringLiteral("(") + channelsUrls.join(QStringLiteral(", ")) + QStringLiteral(")");
    // A new list replaces one still waiting. While offline it stays in channelsToSubscribe_ until
    // doProcessAutoJoinChannelsList runs.
    channelsToSubscribe_ = channelsUrls;
    if (stateDispatcher_->currentState()->isOnlineState())
        doProcessAutoJoinChannelsList();
}

void ChatsModel::doProcessAutoJoinChannelsList()
{
    // Copied and cleared before the loop, so that a list is worked through once and one that
    // arrives during the loop is not wiped.
    const QStringList urls = channelsToSubscribe_;
    channelsToSubscribe_.clear();
    for (const QString& url : urls) {
        // Whether a value exists decides, not what it holds. Without a settings storage nothing is
        // skipped, and known channels are sorted out later by requestJoinToChatInternal.
        if (localSettingsStorage_
            && localSettingsStorage_->getValue(QLatin1String(kChatsModelAutoJoinSection), url).isValid()) {
            qCDebug(lcChatsModel).noquote() << objectName() << "doProcessAutoJoinChannelsList"
                                            << "Channel with url" << url << "already was joined. skip";
            continue;
        }
        // An internal link already holds the chat id and key, so the server need not resolve it.
        // One that cannot be read is passed over without a marker and is tried again when a later
        // list names it.
        if (url.startsWith(appUrlSchemePrefix(), Qt::CaseInsensitive)) {
            qint64 chatId = 0;
            qint64 key = 0;
            if (chatsModelReadChatLink(url, chatId, key))
                requestJoinToChatInternal(chatId, key, QString(), false, url);
            continue;
        }
        const quint64 opaque = groupChatServerApi_->nextOpaque();
        // Keeps the URL as the list spelled it. The marker must be stored under this spelling, not
        // under the resolved link, or the check in doProcessAutoJoinChannelsList would not find
        // it.
        whichUrlRequests_.insert(opaque, url);
        groupChatServerApi_->requestWhichUrl(opaque, url.toUtf8());
    }
}

void ChatsModel::onCallbackWhichUrlResult(quint64 opaqueData, GroupChatServerApiInterface::WhichUrlResult result,
                                          const CoreApi::IVUrlInfo& info)
{
    qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackWhichUrlResult" << int(result) << info.url;
    const auto found = whichUrlRequests_.constFind(opaqueData);
    if (found == whichUrlRequests_.constEnd())
        return;
    // Copied first, because removing the entry invalidates the iterator.
    const QString autoJoinUrl = *found;
    whichUrlRequests_.remove(opaqueData);
    // The request has been removed by now, so a failed lookup or a link of another type ends here.
    // No marker is written, which leaves the channel open for a later list.
    if (result != GroupChatServerApiInterface::WhichUrlOk || info.type != 2)
        return;
    qint64 chatId = 0;
    qint64 key = 0;
    if (chatsModelReadChatLink(info.url, chatId, key))
        requestJoinToChatInternal(chatId, key, QString(), false, autoJoinUrl);
    else
        qCCritical(lcChatsModel).noquote() << objectName() << "onCallbackWhichUrlResult"
                                           << "Bad internal URL returned from server:" << info.url;
}

void ChatsModel::markChannelJoined(const QString& url)
{
    // Reached when the account turns out to be joined already or the join has succeeded. Marking a
    // channel earlier would shut it out after a failed attempt.
    if (localSettingsStorage_)
        localSettingsStorage_->setValue(QLatin1String(kChatsModelAutoJoinSection), url, true, false);
}

// --- joining by key ------------------------------------------------------------

void ChatsModel::announceJoinByKey(qint64 chatId, CoreApi::GetChatResult result)
{
    // The flag tells a join begun by requestJoinChatByChatId from an ordinary one. It is cleared
    // before the signal goes out, so that a slot which starts another join does not have its new
    // flag wiped afterwards.
    if (joinTemporaryByKeyInProgress_) {
        joinTemporaryByKeyInProgress_ = false;
        emit callbackJoinTemporaryChatResult(chatId, result);
    } else {
        emit callbackJoinToChatResult(chatId, result);
    }
}

void ChatsModel::announceJoinByUrl(qint64 chatId, CoreApi::GetChatResult result)
{
    // Same scheme as announceJoinByKey, with a flag of its own so that an answer on one route does
    // not use up the mark of the other.
    if (joinTemporaryByUrlInProgress_) {
        joinTemporaryByUrlInProgress_ = false;
        emit callbackJoinTemporaryChatResult(chatId, result);
    } else {
        emit callbackCreateOrJoinNewGroupChatResult(chatId, result);
    }
}

std::shared_ptr<SingleShotTimer> ChatsModel::armJoinTimer(std::function<void()> onTimeout)
{
    // The timer comes back already running. Callers store it in the pending entry, where
    // clearJoins can find and stop it, and their callbacks capture the entry's key rather than an
    // iterator, which could be stale after the wait.
    std::shared_ptr<SingleShotTimer> timer = timerFactory_(kChatsModelJoinTimeoutMs, std::move(onTimeout));
    timer->start();
    return timer;
}

void ChatsModel::requestJoinToChat(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag)
{
    // The empty last argument marks a join that a caller asked for, which must be answered even
    // when there is nothing to do.
    requestJoinToChatInternal(idOnServer, key, referrerUrl, flag, QString());
}

void ChatsModel::requestJoinToChatInternal(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag,
                                           const QString& autoJoinUrl)
{
    // An unknown server id gives a null pointer here. That is the normal case for a first join and
    // goes on to the server.
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (chat && isSingleOrPrivate(*chat)) {
        // One-to-one chats are never joined; the caller still gets an answer.
        if (autoJoinUrl.isEmpty())
            announceJoinByKey(chat->id, CoreApi::GetChatNotJoinable);
        return;
    }
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    // Being in the member list is not enough: a temporary chat is merely shown, and an excluded
    // account keeps its entry with the excluded role. Both go on to a real join request.
    const bool joined = chat && !chat->temporary && chat->members.contains(myId)
                        && chat->members.value(myId).role != CoreApi::ChatMemberExcluded;
    if (joined) {
        if (!autoJoinUrl.isEmpty()) {
            qCDebug(lcChatsModel).noquote() << objectName() << "requestJoinToChatInternal"
                                            << "We are already joined to channel:" << autoJoinUrl
                                            << "Updating k-v storage.";
            markChannelJoined(autoJoinUrl);
        } else {
            announceJoinByKey(chat->id, CoreApi::GetChatAlreadyJoined);
        }
        return;
    }
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    // Stored before the request is sent, so the entry is there however soon the answer comes. It
    // has no timer until the server accepts.
    pendingJoinByKey_.insert(opaque, PendingJoinByKey{idOnServer, nullptr, key, referrerUrl, autoJoinUrl});
    groupChatServerApi_->requestJoinToChat(opaque, idOnServer, key, referrerUrl, flag);
}

void ChatsModel::onCallbackJoinToChatResult(quint64 opaqueData, GroupChatServerApiInterface::JoinToChatResult result)
{
    const auto found = pendingJoinByKey_.find(opaqueData);
    if (found == pendingJoinByKey_.end())
        return;
    if (result != GroupChatServerApiInterface::JoinToChatOk) {
        // A refused join is over: a later chat must not answer it as joined.
        pendingJoinByKey_.erase(found);
        // Chat id 0, as there may be no local chat. A network error keeps its meaning and other
        // failures become CoreApi::GetChatUnknownError; an automatic join gets no marker on this
        // path.
        announceJoinByKey(0, result == GroupChatServerApiInterface::JoinToChatNetworkError
                                 ? CoreApi::GetChatNetworkError
                                 : CoreApi::GetChatUnknownError);
        return;
    }
    // The chat may have arrived before this answer. A permanent one lets the join finish here,
    // without a timer.
    const ChatPtr chat = chatsByIdOnServer_.value(found->serverChatId);
    if (!chat || chat->temporary) {
        // The chat arrives through the server data; resolvePendingJoins answers.
        found->timer = armJoinTimer([this, opaqueData] { onJoinByKeyTimeout(opaqueData); });
        return;
    }
    // Copied because erase invalidates found, and erased before the announcement so that a slot
    // reacting to the signal does not meet a finished join.
    const PendingJoinByKey join = *found;
    pendingJoinByKey_.erase(found);
    chat->joinKey = join.key;
    chat->joinReferrerUrl = join.referrerUrl;
    if (!join.autoJoinUrl.isEmpty()) {
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackJoinToChatResult"
                                        << "Storing successfully joined chat" << join.autoJoinUrl;
        markChannelJoined(join.autoJoinUrl);
    }
    announceJoinByKey(chat->id, CoreApi::GetChatOk);
}

void ChatsModel::onJoinByKeyTimeout(quint64 opaque)
{
    // remove returns the number of entries taken out, so 0 means that the join was settled before
    // the timer fired.
    if (!pendingJoinByKey_.remove(opaque))
        return;
    // No local chat exists: the answer names none.
    announceJoinByKey(0, CoreApi::GetChatNetworkError);
}

void ChatsModel::requestJoinChatByChatId(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackJoinTemporaryChatResult(chatId, CoreApi::GetChatNotJoinable);
        return;
    }
    if (!chat->temporary) {
        // A permanent chat has nothing left to join. It gets a different result from an unknown
        // chat, which lets the caller tell the two apart.
        emit callbackJoinTemporaryChatResult(chatId, CoreApi::GetChatUnknownError);
        return;
    }
    if (chat->joinKeyPresent) {
        // Must be set before the call: requestJoinToChat can answer at once, for instance for a
        // one-to-one chat, and announceJoinByKey reads the flag at that moment.
        joinTemporaryByKeyInProgress_ = true;
        requestJoinToChat(chat->idOnServer, chat->joinKey, chat->joinReferrerUrl, false);
    } else if (!chat->joinParentUrl.isEmpty()) {
        joinTemporaryByUrlInProgress_ = true;
        requestGetChatByParentUrl(chat->joinParentUrl, chat->joinReferrerUrl, false);
    } else {
        emit callbackJoinTemporaryChatResult(chatId, CoreApi::GetChatNotJoinable);
    }
}

// --- chats by URL --------------------------------------------------------------

int ChatsModel::requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl, bool join)
{
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    // The server chat id starts at 0, because a page URL does not reveal it; the answer fills it
    // in.
    pendingJoinByUrl_.insert(opaque, PendingJoinByUrl{0, nullptr, normalizedUrl, referrerUrl});
    // The server's flag means a chat shown but not joined.
    groupChatServerApi_->requestCreateOrJoinNewGroupChat(opaque, normalizedUrl, referrerUrl,
                                                         kChatsModelCommentsChatBits, !join);
    return 0;
}

void ChatsModel::onCallbackGetOrCreateChatByUrlResult(
    quint64 opaqueData, GroupChatServerApiInterface::CreateOrJoinNewGroupChatResult result, qint64 groupId)
{
    const auto found = pendingJoinByUrl_.find(opaqueData);
    if (found == pendingJoinByUrl_.end())
        return;
    if (result != GroupChatServerApiInterface::CreateOrJoinOk) {
        pendingJoinByUrl_.erase(found);
        announceJoinByUrl(groupId, result == GroupChatServerApiInterface::CreateOrJoinLinkUnavailable
                                       ? CoreApi::GetChatServerRefused
                                       : CoreApi::GetChatNetworkError);
        return;
    }
    const ChatPtr chat = chatsByIdOnServer_.value(groupId);
    if (!chat || chat->temporary) {
        // From here on the entry can be matched to a chat by its server id, which this answer is
        // the first to name.
        found->serverChatId = groupId;
        found->timer = armJoinTimer([this, opaqueData] { onJoinByUrlTimeout(opaqueData); });
        return;
    }
    const PendingJoinByUrl join = *found;
    pendingJoinByUrl_.erase(found);
    // Remembered on the chat because requestJoinChatByChatId falls back on the parent URL when
    // there is no key.
    chat->joinParentUrl = join.parentUrl;
    chat->joinReferrerUrl = join.referrerUrl;
    announceJoinByUrl(chat->id, CoreApi::GetChatOk);
}

void ChatsModel::onJoinByUrlTimeout(quint64 opaque)
{
    if (!pendingJoinByUrl_.remove(opaque))
        return;
    announceJoinByUrl(0, CoreApi::GetChatNetworkError);
}

void ChatsModel::requestChatByUrl(const QString& normalizedUrl)
{
    // The opaque number is not stored: the answer is handled by the server chat id it brings, and
    // its failures name no request.
    groupChatServerApi_->requestLinkedChatInfoByUrl(normalizedUrl, groupChatServerApi_->nextOpaque());
}

void ChatsModel::onCallbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult result, qint64 serverChatId,
                                                        const ChatInfoParams& params)
{
    switch (result) {
    case GetLinkedChatInfoByUrlResult::Ok: {
        // Entered before the chat is created, since creation may finish inside
        // loadContactsAndCreateChat and has to find the entry. If a second answer names chat 500
        // while the first still waits, the existing entry and its timer are kept, and both share
        // one result.
        if (!pendingChatByUrl_.contains(serverChatId))
            pendingChatByUrl_.insert(serverChatId, nullptr);
        loadContactsAndCreateChat(0, serverChatId, params);
        // A chat that is not made at once gets the time-out of the other server requests.
        const auto pending = pendingChatByUrl_.find(serverChatId);
        // A missing entry means that the request has been settled already; a timer already present
        // belongs to an earlier request and keeps its original deadline.
        if (pending != pendingChatByUrl_.end() && !*pending)
            *pending = armJoinTimer([this, serverChatId] { onChatByUrlTimeout(serverChatId); });
        break;
    }
    case GetLinkedChatInfoByUrlResult::LinkUnavailable:
        emit callbackChatByUrlResult(0, CoreApi::ChatByUrlUnavailable);
        break;
    case GetLinkedChatInfoByUrlResult::NotAllowed:
    case GetLinkedChatInfoByUrlResult::InvalidLink:
    case GetLinkedChatInfoByUrlResult::NetworkError:
    case GetLinkedChatInfoByUrlResult::UnknownError:
        emit callbackChatByUrlResult(0, CoreApi::ChatByUrlUnknownError);
        break;
    }
}

void ChatsModel::onChatByUrlTimeout(qint64 serverChatId)
{
    if (pendingChatByUrl_.remove(serverChatId))
        emit callbackChatByUrlResult(0, CoreApi::ChatByUrlUnknownError);
}

void ChatsModel::requestChatCommentsInfoByUrl(const QString& normalizedUrl)
{
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    // The answer brings back the number but not the URL, which callbackChatCommentsInfoByUrl has
    // to report.
    chatCommentsInfoRequests_.insert(opaque, normalizedUrl);
    groupChatServerApi_->requestChatCommentsInfoByUrl(normalizedUrl, opaque);
}

void ChatsModel::onCallbackGetChatCommentsInfoByUrlResult(GetLinkedChatInfoByUrlResult result, quint64 opaqueData,
                                                          qint64 serverChatId, const ChatCommentsInfoParams& params)
{
    Q_UNUSED(serverChatId)
    if (!chatCommentsInfoRequests_.contains(opaqueData))
        return;
    // take removes the entry as it reads it, so a repeated answer with the same number is dropped
    // by the check above.
    const QString url = chatCommentsInfoRequests_.take(opaqueData);
    switch (result) {
    case GetLinkedChatInfoByUrlResult::Ok:
        emit callbackChatCommentsInfoByUrl(url, CoreApi::ChatCommentsInfoOk, params.commentsCount,
                                           params.lastComments);
        break;
    case GetLinkedChatInfoByUrlResult::LinkUnavailable:
        emit callbackChatCommentsInfoByUrl(url, CoreApi::ChatCommentsInfoUnavailable, 0, {});
        break;
    case GetLinkedChatInfoByUrlResult::UnknownError:
        emit callbackChatCommentsInfoByUrl(url, CoreApi::ChatCommentsInfoNotAllowed, 0, {});
        break;
    case GetLinkedChatInfoByUrlResult::NotAllowed:
    case GetLinkedChatInfoByUrlResult::InvalidLink:
    case GetLinkedChatInfoByUrlResult::NetworkError:
        emit callbackChatCommentsInfoByUrl(url, CoreApi::ChatCommentsInfoInvalidUrl, 0, {});
        break;
    }
}

// --- join links ----------------------------------------------------------------

void ChatsModel::requestChatJoinUrl(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackJoinUrlResult(chatId, CoreApi::ChatJoinUrlUnknownChat, QString());
        return;
    }
    // No opaque number is needed, as onCallbackJoinUrlResult finds the chat by its server id.
    groupChatServerApi_->requestShortUrlToChat(0, chat->idOnServer);
}

void ChatsModel::onCallbackJoinUrlResult(qint64 chatServerId, GroupChatServerApiInterface::JoinUrlResult result,
                                         const QString& url)
{
    // The chat may have gone while the server was working; without a local id to report, no signal
    // is sent.
    const ChatPtr chat = chatsByIdOnServer_.value(chatServerId);
    if (!chat)
        return;
    emit callbackJoinUrlResult(chat->id,
                               result == GroupChatServerApiInterface::JoinUrlOk ? CoreApi::ChatJoinUrlOk
                                                                                 : CoreApi::ChatJoinUrlServerError,
                               url);
}

void ChatsModel::onCallbackGroupChatAdded(qlonglong chatId)
{
    // The other way for a waiting join to end: the accepted chat has now arrived, and its server
    // id leads to the entries that wait for it.
    if (const ChatPtr chat = findChat(chatId))
        resolvePendingJoins(chat, chat->idOnServer);
}

void ChatsModel::clearJoins()
{
    // Entries whose answer has not come yet hold no timer, hence the null checks. Timers are
    // stopped before the maps are cleared, so that none fires for a join that was dropped.
    for (const PendingJoinByKey& join : qAsConst(pendingJoinByKey_)) {
        if (join.timer)
            join.timer->stop();
    }
    for (const PendingJoinByUrl& join : qAsConst(pendingJoinByUrl_)) {
        if (join.timer)
            join.timer->stop();
    }
    for (const std::shared_ptr<SingleShotTimer>& timer : qAsConst(pendingChatByUrl_)) {
        if (timer)
            timer->stop();
    }
    // Dropped requests get no signal. Answers that arrive later with an old opaque number find no
    // entry and are ignored.
    pendingJoinByKey_.clear();
    pendingJoinByUrl_.clear();
    pendingChatByUrl_.clear();
    chatCommentsInfoRequests_.clear();
    whichUrlRequests_.clear();
    // A flag left set would make the next ordinary join come out as the result of a temporary one.
    joinTemporaryByKeyInProgress_ = false;
    joinTemporaryByUrlInProgress_ = false;
}
