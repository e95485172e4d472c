#pragma once

#include "repositories/chatdraft.h"
#include "repositories/iloadableobject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <atomic>

struct ChatMember;

// The desktop's entity of one chat, filled by the mapper. GUI thread only.
class Chat : public ILoadableObject
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(Chat)
public:
    // The numbering of the core's chat type.
    enum Type {
        UnknownChat = -1,
        SingleChat = 0,
        GroupChat = 1,
        Private = 2,
        Channel = 3,
    };
    Q_ENUM(Type)

    // The core's member roles 0 to 3, shifted by one.
    enum ContactRole {
        UnknownRole = 0,
        Admin = 1,
        User = 2,
        Excluded = 3,
        PendingUser = 4,
    };
    Q_ENUM(ContactRole)

    // The device-bot chat's id, 0 while not known (chat ids are never 0).
    // Written on the core thread, read on the GUI thread.
    static std::atomic<qint64>& deviceBotChatId;

    explicit Chat(qint64 id);
    ~Chat() override;

    Type type() const { return type_; }
    void setType(Type type);
    bool isEncrypted() const { return encrypted_; }
    void setEncrypted(bool encrypted);
    bool commentsFlag() const { return commentsFlag_; }
    void setCommentsFlag(bool flag);
    bool isJoined() const { return joined_; }
    void setJoined(bool joined);
    // The displayed name: the private chat's and the device bot's are fixed.
    QString name() const;
    void setName(const QString& name);
    // The displayed avatar: the private chat's and the device bot's are fixed.
    QUrl avatarUrl() const;
    void setAvatarUrl(const QUrl& url);
    int unreadMessageCount() const { return unreadMessageCount_; }
    void setUnreadMessageCount(int count);
    int unreadMentionCount() const { return unreadMentionCount_; }
    void setUnreadMentionCount(int count);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);
    QDateTime creationDate() const { return creationDate_; }
    void setCreationDate(const QDateTime& date);
    const QList<ChatMember>& members() const { return members_; }
    void setMembers(const QList<ChatMember>& members);
    ChatDraft draft() const { return draft_; }
    void setDraft(const ChatDraft& draft);

    int membersCount() const;
    // The first member with that contact id, else contact id 0 and UnknownRole.
    ChatMember getMember(qint64 contactId) const;
    bool isMemberAdmin(qint64 contactId) const;
    bool isMemberExcluded(qint64 contactId) const;
    bool isBroadcast() const;
    bool isCommentChat() const;
    bool isDeviceBotChat() const;
    bool canSendMessage() const;

    static QString privateChatName();

private:
    Type type_ = UnknownChat;
    bool encrypted_ = false;
    bool commentsFlag_ = false;
    bool joined_ = false;
    bool muted_ = false;
    int unreadMessageCount_ = 0;
    int unreadMentionCount_ = 0;
    QString name_;
    QUrl avatarUrl_;
    QDateTime creationDate_;
    QList<ChatMember> members_;
    ChatDraft draft_;
};

Q_DECLARE_METATYPE(QSharedPointer<Chat>)

#include "repositories/chatmember.h"
