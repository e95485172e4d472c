/*
 * Copies the core's answers into the desktop's Contact, Chat and FileInfo objects. Each field
 * arrives as its own result, and a failed one does not stop the rest from loading; only an invalid
 * id, or a chat that is not in the loading state, ends in a load error. mapContact and mapChat
 * build on the smaller functions, which also work alone on an existing object and return whether
 * they wrote to it. A null object is passed over.
 */
#include "repositories/mapper.h"

#include "imageproviderurl.h"
#include "repositories/normalizedisplayname.h"

#include "core/utils/dcheckmessage.h"

namespace {

template <typename Result>
bool mapperResultOk(const Result& result)
{
    return result.code == CoreApi::APIResult::Ok;
}

// This result reports through status instead of code; being no template, the overload wins over
// the one above.
bool mapperResultOk(const CoreApi::Int64ListResult& result) { return result.status == 0; }

// A failed result gives false, 0 or an empty value. Results that carry their payload under another
// name, such as draft, list or info, do not fit here and are unpacked where they are used.
template <typename Result>
auto mapperValueOf(const Result& result) -> decltype(result.value)
{
    return mapperResultOk(result) ? result.value : decltype(result.value){};
}

Chat::ContactRole mapperMemberRole(int coreRole)
{
    switch (coreRole) {
    case CoreApi::ChatMemberAdmin:
        return Chat::Admin;
    case CoreApi::ChatMemberUser:
        return Chat::User;
    case CoreApi::ChatMemberExcluded:
        return Chat::Excluded;
    case CoreApi::ChatMemberPending:
        return Chat::PendingUser;
    }
    DCHECK(false) << "Some new chat member role not handled in switch";
    return Chat::UnknownRole;
}

QString mapperNormalizedName(const CoreApi::StringResult& result)
{
    QString name = mapperValueOf(result);
    normalizeDisplayName(name);
    return name;
}

}  // namespace

void mapContact(const QSharedPointer<Contact>& contact, const ContactDTO& dto)
{
    if (!contact)
        return;
    // Another failure of the name is tolerated: the contact gets an empty name and still ends as
    // loaded.
    if (dto.displayName.code == CoreApi::APIResult::InvalidId) {
        contact->setLoadError(QStringLiteral("Invalid contact id"));
        return;
    }
    const QString displayName = mapperNormalizedName(dto.displayName);
    if (displayName != contact->displayName())
        contact->setDisplayName(displayName);
    const QString company = mapperNormalizedName(dto.company);
    if (company != contact->companyName())
        contact->setCompanyName(company);
    contact->setAvatarUrl(mapperValueOf(dto.hasAvatar) ? makeImageProviderUrl(QStringLiteral("contact"), contact->id())
                                                       : QUrl());
    contact->setBlocked(mapperValueOf(dto.blocked));
    const bool inContactList = mapperValueOf(dto.inContactList);
    if (inContactList != contact->isInContactList())
        contact->setInContactList(inContactList);
    mapContactCredentials(contact, dto.knownCredentials);
    contact->setLoaded();
}

void mapChat(const QSharedPointer<Chat>& chat, const ChatDTO& dto)
{
    if (!chat)
        return;
    // The caller has to call setLoading first; a chat in another state ends as LoadFailed with its
    // other fields untouched. mapContact has no such condition.
    DCHECK(chat->isLoading()) << "Invalid chat state";
    if (!chat->isLoading()) {
        chat->setLoadError(QStringLiteral("Invalid chat state"));
        return;
    }
    if (dto.chatType.code == CoreApi::APIResult::InvalidId) {
        chat->setLoadError(QStringLiteral("Invalid chat id"));
        return;
    }
    const bool typeOk = mapperResultOk(dto.chatType);
    // A failed type is read as a single chat with default properties. The cast goes by number, so
    // Chat::Type must match the core's values.
    const Chat::Type type = typeOk ? static_cast<Chat::Type>(dto.chatType.type) : Chat::SingleChat;
    // The flags follow only a change of type.
    if (type != chat->type()) {
        const CoreApi::ChatProperties properties = typeOk ? dto.chatType.properties : CoreApi::ChatProperties();
        chat->setType(type);
        chat->setEncrypted(!ChatPropertyFlags::isUnencrypted(properties));
        chat->setCommentsFlag(ChatPropertyFlags::hasComments(properties));
    }
    mapChatName(chat, dto.name);
    mapChatAvatar(chat, dto.avatarIsEmpty);
    mapChatUnreadCounts(chat, dto.unreadMessageCount, dto.unreadMentionCount);
    mapChatMuted(chat, dto.muted);
    chat->setJoined(mapperValueOf(dto.joined));
    mapChatDraft(chat, dto.draft);
    mapChatMembers(chat, dto.memberIds, dto.memberInfos);
    const QDateTime creationDate = mapperValueOf(dto.creationDate);
    if (creationDate != chat->creationDate())
        chat->setCreationDate(creationDate);
    chat->setLoaded();
}

void mapFileInfo(const QSharedPointer<FileInfo>& fileInfo, const CoreApi::FileInfo& record)
{
    if (!fileInfo)
        return;
    fileInfo->setName(record.name);
    fileInfo->setThumbnailUrl(record.hasThumbnail ? makeImageProviderUrl(QStringLiteral("file"), fileInfo->id())
                                                  : QUrl());
    // The container keeps no suffix of its own: it is the name's.
    const int dot = record.name.lastIndexOf(QLatin1Char('.'));
    // In "a.tar.gz" the last dot is at 5, so the suffix starts at 6 and is "gz". A name without a
    // dot gives -1 and an empty suffix.
    fileInfo->setSuffix(dot < 0 ? QString() : record.name.mid(dot + 1));
    fileInfo->setSize(record.fileSize);
    fileInfo->setType(record.fileType);
    fileInfo->setLastModified(record.dateTimeCreate);
    fileInfo->setInitiatorId(record.initiator);
    fileInfo->setMessageId(record.messageId);
    fileInfo->setLoaded();
}

bool mapChatName(const QSharedPointer<Chat>& chat, const CoreApi::StringResult& name)
{
    if (!chat)
        return false;
    // Against the displayed name: a private chat stores the core's name
    // whenever it differs from the fixed text.
    const QString value = mapperValueOf(name);
    if (value == chat->name())
        return false;
    chat->setName(value);
    return true;
}

bool mapChatAvatar(const QSharedPointer<Chat>& chat, const CoreApi::BoolResult& avatarIsEmpty)
{
    if (!chat)
        return false;
    // A failed answer counts as not empty, so the chat still gets an image URL; mapContact sets
    // none when its avatar answer fails.
    const bool empty = mapperResultOk(avatarIsEmpty) && avatarIsEmpty.value;
    chat->setAvatarUrl(empty ? QUrl() : makeImageProviderUrl(QStringLiteral("chat"), chat->id()));
    return true;
}

bool mapChatUnreadCounts(const QSharedPointer<Chat>& chat, const CoreApi::IntResult& unreadMessages,
                         const CoreApi::IntResult& unreadMentions)
{
    if (!chat)
        return false;
    const int messages = mapperValueOf(unreadMessages);
    const int mentions = mapperValueOf(unreadMentions);
    // Both counts are written when either differs: stored 3 and 1 against new 3 and 0 sets both.
    if (messages == chat->unreadMessageCount() && mentions == chat->unreadMentionCount())
        return false;
    chat->setUnreadMessageCount(messages);
    chat->setUnreadMentionCount(mentions);
    return true;
}

bool mapChatMuted(const QSharedPointer<Chat>& chat, const CoreApi::BoolResult& muted)
{
    if (!chat)
        return false;
    const bool value = mapperValueOf(muted);
    if (value == chat->isMuted())
        return false;
    chat->setMuted(value);
    return true;
}

bool mapChatDraft(const QSharedPointer<Chat>& chat, const CoreApi::ChatDraftV2Result& draft)
{
    if (!chat)
        return false;
    // A failed result becomes a default draft, which replaces the one the chat held. The type
    // decides which of the two ids is set, so a draft is never both a reply and an edit.
    const CoreApi::ChatDraftV2 core = mapperResultOk(draft) ? draft.draft : CoreApi::ChatDraftV2();
    ChatDraft value;
    value.text = core.text;
    value.textEntities = core.textEntities;
    if (core.type == CoreApi::ChatDraftReply)
        value.replyMessageId = core.messageId;
    else if (core.type == CoreApi::ChatDraftEdit)
        value.editMessageId = core.messageId;
    chat->setDraft(value);
    return true;
}

bool mapChatMembers(const QSharedPointer<Chat>& chat, const CoreApi::Int64ListResult& memberIds,
                    const QList<CoreApi::ChatMemberInfoResult>& memberInfos)
{
    if (!chat)
        return false;
    const QList<qint64> ids = mapperResultOk(memberIds) ? memberIds.list : QList<qint64>();
    // Ids and infos are paired by index, so with unequal lengths the old members stay. A failed id
    // list counts as empty: without infos it clears the members, with 3 infos it is 0 against 3
    // and changes nothing.
    DCHECK(ids.size() == memberInfos.size()) << "Must have same size";
    if (ids.size() != memberInfos.size())
        return false;
    QList<ChatMember> members;
    members.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        int coreRole = CoreApi::ChatMemberUser;
        QString text;
        // A member whose info failed stays in the list as an ordinary user without text.
        if (mapperResultOk(memberInfos.at(i))) {
            coreRole = memberInfos.at(i).info.role;
            text = memberInfos.at(i).info.text;
        }
        members.append(ChatMember{ids.at(i), mapperMemberRole(coreRole), text});
    }
    if (members == chat->members())
        return false;
    chat->setMembers(members);
    return true;
}

bool mapContactCredentials(const QSharedPointer<Contact>& contact, const CoreApi::CredentialListResult& credentials)
{
    if (!contact)
        return false;
    // The fields start empty, so a type missing from the list, or a failed list, clears the old
    // value. The last entry of a type wins: of two credentials of type 1, the second becomes the
    // phone.
    QString userName;
    QString phone;
    QString email;
    for (const CoreApi::Credential& credential : mapperValueOf(credentials)) {
        switch (credential.type) {
        case 0:
            userName = credential.original;
            break;
        case 1:
            phone = credential.original;
            break;
        case 2:
            email = credential.original;
            break;
        default:
            break;
        }
    }
    contact->setUserName(userName);
    contact->setPhone(phone);
    contact->setEmail(email);
    return true;
}
