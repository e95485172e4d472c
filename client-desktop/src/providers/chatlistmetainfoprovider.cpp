/*
 * Passes the repository's chat list on as two signals, the readable names by chat id and one
 * record per chat, and accepts an answer only while loading.
 */
#include "providers/chatlistmetainfoprovider.h"

#include "repositories/chatrepository.h"
#include "serviceregistry.h"

ChatListMetaInfoProvider::ChatListMetaInfoProvider(QObject* parent)
    : QObject(parent)
{
    // Qt needs the list type registered to carry it through queued connections.
    qRegisterMetaType<QList<ChatMetaInformation>>();
    setObjectName(QStringLiteral("ChatListMetaInfoProvider"));
}

ChatListMetaInfoProvider::~ChatListMetaInfoProvider() = default;

void ChatListMetaInfoProvider::load()
{
    if (const auto repository = ServiceRegistry::instance().get<ChatRepository>())
        repository->load(this);
}

void ChatListMetaInfoProvider::onMetaInfoLoaded(const QList<ChatMetaInfoDTO>& list)
{
    if (!isLoading())
        return;
    QList<ChatMetaInformation> records;
    records.reserve(list.size());
    QHash<qint64, QString> names;
    names.reserve(list.size());
    for (const ChatMetaInfoDTO& dto : list) {
        if (dto.name.code == CoreApi::APIResult::Ok)
            names.insert(dto.chatId, dto.name.value);
        // Each field has its own result code. A chat with an unreadable name or date still gets a
        // record, with that field left at its default.
        ChatMetaInformation record;
        record.chatId = dto.chatId;
        if (dto.creationDate.code == CoreApi::APIResult::Ok)
            record.creationDate = dto.creationDate.value;
        if (dto.lastMessageDate.code == CoreApi::APIResult::Ok)
            record.lastMessageDateTime = dto.lastMessageDate.value;
        records.append(record);
    }
    // Set before the signals, so their handlers already find the provider loaded.
    setLoaded();
    emit namesLoaded(names);
    emit loaded(records);
}
