#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcChatsController)

namespace CoreApi {

namespace {

// The model's answer for a held chat without this member.
constexpr int kChatsMembersNotAMember = 2;

struct ChatsControllerMemberKey
{
    QByteArray hash;
    QString name;
    bool notAdmin = true;
};

}  // namespace

Int64ListResult ChatsController::getChatMembersList(qlonglong chatId)
{
    Int64ListResult answer;
    answer.status = qint32(APIResult::InvalidId);
    QList<qint64> members;
    if (chatsModel->getChatMembersList(chatId, members) != 0)
        return answer;
    ChatInfoInterface* info = chatInfo();
    if (info && info->isChatSingle(chatId) && !info->isChatPrivate(chatId))
        members.removeAll(contactsModel->getMyContactId());

    QHash<qint64, ChatsControllerMemberKey> keys;
    for (const qint64 memberId : qAsConst(members)) {
        if (keys.contains(memberId))
            continue;
        ChatsControllerMemberKey key;
        int role = ChatMemberUser;
        if (chatsModel->getChatMemberRoleInChat(chatId, memberId, role) != 0)
            role = ChatMemberUser;
        key.notAdmin = role != ChatMemberAdmin;
        if (contactsModel->getContactName(memberId, key.name) != 0)
            key.name.clear();
        if (contactsModel->getContactHash(memberId, key.hash) != 0)
            key.hash.clear();
        keys.insert(memberId, key);
    }
    std::sort(members.begin(), members.end(), [&keys](qint64 a, qint64 b) {
        const ChatsControllerMemberKey& left = keys[a];
        const ChatsControllerMemberKey& right = keys[b];
        if (left.notAdmin != right.notAdmin)
            return !left.notAdmin;
        if (left.name != right.name)
            return left.name < right.name;
        return qstrcmp(left.hash, right.hash) < 0;
    });
    answer.status = qint32(APIResult::Ok);
    answer.list = members;
    return answer;
}

ChatMemberRoleResult ChatsController::getChatMemberRoleInChat(qlonglong chatId, qlonglong contactId)
{
    ChatMemberRoleResult answer;
    answer.code = APIResult::InvalidId;
    int role = ChatMemberUser;
    const int result = chatsModel->getChatMemberRoleInChat(chatId, contactId, role);
    if (result == 0 || result == kChatsMembersNotAMember) {
        answer.code = APIResult::Ok;
        answer.role = result == 0 ? ChatMemberRole(role) : ChatMemberExcluded;
    } else {
        qCDebug(lcChatsController).noquote()
            << objectName() << "getChatMemberRoleInChat chatId=" << chatId << ", result=" << result;
    }
    return answer;
}

ChatMemberInfoResult ChatsController::getChatMemberInfo(qlonglong chatId, qlonglong contactId)
{
    ChatMemberInfoResult answer;
    answer.code = APIResult::InvalidId;
    ::ChatMemberInfo stored;
    const int result = chatsModel->getChatMemberInfo(chatId, contactId, stored);
    if (result == 0) {
        answer.code = APIResult::Ok;
        answer.info.role = ChatMemberRole(stored.role);
        answer.info.text = stored.description;
    } else if (result == kChatsMembersNotAMember) {
        answer.code = APIResult::Ok;
        answer.info.role = ChatMemberExcluded;
    } else {
        qCDebug(lcChatsController).noquote()
            << objectName() << "getChatMemberInfo chatId=" << chatId << ", result=" << result;
    }
    return answer;
}

Int64ListResult ChatsController::getChatSuggestedContacts(qlonglong chatId, QString partOfName)
{
    Int64ListResult answer;
    answer.status = qint32(APIResult::InvalidId);
    QList<qint64> members;
    if (chatsModel->getChatMembersList(chatId, members) != 0)
        return answer;
    QHash<qint64, QString> names;
    QList<qint64> kept;
    for (const qint64 memberId : qAsConst(members)) {
        QString name;
        if (contactsModel->getContactName(memberId, name) != 0)
            name.clear();
        if (!partOfName.isEmpty() && name.indexOf(partOfName, 0, Qt::CaseInsensitive) == -1)
            continue;
        names.insert(memberId, name);
        kept << memberId;
    }
    std::sort(kept.begin(), kept.end(), [&names](qint64 a, qint64 b) { return names[a] < names[b]; });
    answer.status = qint32(APIResult::Ok);
    answer.list = kept;
    return answer;
}

}  // namespace CoreApi
