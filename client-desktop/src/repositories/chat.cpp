/*
 * Holds the state of one chat and derives from it what is displayed. Setters hand the field and
 * its new value to writeField(), while name() and avatarUrl() look at the type and the device-bot
 * id first, so a stored name or picture can be overridden without being lost. Questions about a
 * member's role all go through getMember().
 */
#include "repositories/chat.h"

#include "appinfo.h"
#include "globalconstants.h"

// An alias, not a copy: a store through either name reaches the same atomic.
std::atomic<qint64>& Chat::deviceBotChatId = GlobalConstants::deviceBotChatId;

namespace {

const QUrl& privateChatAvatarUrl()
{
    static const QUrl url(QStringLiteral("qrc:/qml/imports/com/desktop/target/images/private-chat.svg"));
    return url;
}

const QUrl& deviceBotAvatarUrl()
{
    static const QUrl url(QStringLiteral("qrc:/qml/imports/com/desktop/target/images/app_icon.svg"));
    return url;
}

}  // namespace

Chat::Chat(qint64 id)
    : ILoadableObject(id)
{
}

Chat::~Chat() = default;

void Chat::setType(Type type) { writeField(type_, type); }

void Chat::setEncrypted(bool encrypted) { writeField(encrypted_, encrypted); }

void Chat::setCommentsFlag(bool flag) { writeField(commentsFlag_, flag); }

void Chat::setJoined(bool joined) { writeField(joined_, joined); }

QString Chat::name() const
{
    if (type_ == Private)
        return privateChatName();
    if (isDeviceBotChat())
        return AppInfo::applicationName();
    return name_;
}

void Chat::setName(const QString& name) { writeField(name_, name); }

QUrl Chat::avatarUrl() const
{
    if (type_ == Private)
        return privateChatAvatarUrl();
    if (isDeviceBotChat())
        return deviceBotAvatarUrl();
    return avatarUrl_;
}

void Chat::setAvatarUrl(const QUrl& url) { writeField(avatarUrl_, url); }

void Chat::setUnreadMessageCount(int count) { writeField(unreadMessageCount_, count); }

void Chat::setUnreadMentionCount(int count) { writeField(unreadMentionCount_, count); }

void Chat::setMuted(bool muted) { writeField(muted_, muted); }

void Chat::setCreationDate(const QDateTime& date) { writeField(creationDate_, date); }

void Chat::setMembers(const QList<ChatMember>& members) { writeField(members_, members); }

void Chat::setDraft(const ChatDraft& draft) { writeField(draft_, draft); }

int Chat::membersCount() const { return members_.size(); }

ChatMember Chat::getMember(qint64 contactId) const
{
    for (const ChatMember& member : members_) {
        if (member.contactId == contactId)
            return member;
    }
    // A contact not in the list gets UnknownRole, so isMemberAdmin() and isMemberExcluded() both
    // answer false for a stranger.
    return ChatMember();
}

bool Chat::isMemberAdmin(qint64 contactId) const { return getMember(contactId).role == Admin; }

bool Chat::isMemberExcluded(qint64 contactId) const { return getMember(contactId).role == Excluded; }

bool Chat::isBroadcast() const { return type_ == Channel && !encrypted_; }

// An unencrypted GroupChat with the flag set qualifies; the same flag on a Channel does not.
bool Chat::isCommentChat() const { return type_ != Channel && !encrypted_ && commentsFlag_; }

bool Chat::isDeviceBotChat() const
{
    // Loaded once, so both tests see the same value even if the core thread stores a new id in
    // between. Without the test for 0, a chat object with id 0 would pass for the bot while the id
    // is unknown.
    const qint64 botId = deviceBotChatId.load();
    return botId != 0 && botId == id();
}

bool Chat::canSendMessage() const { return !isDeviceBotChat(); }

QString Chat::privateChatName() { return tr("Private messages"); }
