#pragma once

#include "repositories/chat.h"
#include "repositories/chatdto.h"
#include "repositories/contact.h"
#include "repositories/contactdto.h"
#include "repositories/fileinfo.h"

#include "core/cryptocontainer/fileinfo.h"

#include <QList>
#include <QSharedPointer>

// Fill entities from the records the repositories read on the core thread.
// GUI thread. A value of a result record counts only when its code is 0;
// otherwise the type's default is used. A null entity changes nothing (and
// the functions returning bool return false).

// Full mappers, after a load: end in Loaded, or in LoadFailed with
// "Invalid chat state", "Invalid chat id" or "Invalid contact id".
void mapContact(const QSharedPointer<Contact>& contact, const ContactDTO& dto);
void mapChat(const QSharedPointer<Chat>& chat, const ChatDTO& dto);
void mapFileInfo(const QSharedPointer<FileInfo>& fileInfo, const CoreApi::FileInfo& record);

// One aspect of a chat, on a core notification; the load state is left alone.
// True when the entity changed (mapChatAvatar and mapChatDraft always set and
// answer true).
bool mapChatName(const QSharedPointer<Chat>& chat, const CoreApi::StringResult& name);
bool mapChatAvatar(const QSharedPointer<Chat>& chat, const CoreApi::BoolResult& avatarIsEmpty);
bool mapChatUnreadCounts(const QSharedPointer<Chat>& chat, const CoreApi::IntResult& unreadMessages,
                         const CoreApi::IntResult& unreadMentions);
bool mapChatMuted(const QSharedPointer<Chat>& chat, const CoreApi::BoolResult& muted);
bool mapChatDraft(const QSharedPointer<Chat>& chat, const CoreApi::ChatDraftV2Result& draft);
// Keeps the old members and answers false when ids and infos differ in size.
bool mapChatMembers(const QSharedPointer<Chat>& chat, const CoreApi::Int64ListResult& memberIds,
                    const QList<CoreApi::ChatMemberInfoResult>& memberInfos);
bool mapContactCredentials(const QSharedPointer<Contact>& contact, const CoreApi::CredentialListResult& credentials);
