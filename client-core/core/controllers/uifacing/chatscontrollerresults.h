#pragma once

#include "core/api/messages/records/chatproperties.h"
#include "core/models/chatsmodeltypes.h"
#include "core/storages/chatdraftv2.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The answers of the chats interface. code 0: the value is valid; code 1: the
// chat, message or contact is not held, and the value keeps its default.
namespace CoreApi {

enum class APIResult : qint32 {
    Ok = 0,
    InvalidId = 1,
};
constexpr qint32 kApiResultOk = qint32(APIResult::Ok);
constexpr qint32 kApiResultInvalidId = qint32(APIResult::InvalidId);

enum ChatType : qint32 {
    SingleChat = 0,
    GroupChat = 1,
    // The chat with the own account.
    Private = 2,
    Channel = 3,
};

enum ResizeDownloadingResult : qint32 {
    ResizeDownloadingOk = 0,
    ResizeDownloadingFailed = 1,
};

enum SendBackupResult : qint32 {
    SendBackupOk = 0,
    SendBackupFileNotWritable = 1,
    SendBackupPackingFailed = 2,
};

enum RestoreBackupResult : qint32 {
    RestoreBackupOk = 0,
    RestoreBackupMessageUnreadable = 1,
    RestoreBackupNotABackup = 2,
    RestoreBackupContentMissing = 3,
    RestoreBackupFileUnreadable = 4,
    RestoreBackupRestorerFailed = 5,
};

struct BoolResult
{
    qint32 code = kApiResultInvalidId;
    bool value = false;
};

struct IntResult
{
    qint32 code = kApiResultInvalidId;
    qint32 value = 0;
};

struct Int64Result
{
    qint32 code = kApiResultInvalidId;
    qint64 value = 0;
};

struct StringResult
{
    qint32 code = kApiResultInvalidId;
    QString value;
};

struct ByteArrayResult
{
    qint32 code = kApiResultInvalidId;
    QByteArray value;
};

struct ByteArrayOpResult
{
    qint32 code = kApiResultInvalidId;
    QByteArray value;
};

struct DateTimeResult
{
    qint32 code = kApiResultInvalidId;
    QDateTime value;
};

struct OptionalInt64Result
{
    qint32 code = kApiResultInvalidId;
    bool hasValue = false;
    qint64 value = 0;
};

struct MessagesIdsResult
{
    qint32 code = kApiResultInvalidId;
    qint32 anchorIndex = 0;
    QList<qint64> ids;
};

struct ChatTypeResult
{
    qint32 code = kApiResultInvalidId;
    ChatType type = SingleChat;
};

struct ChatTypeResultV2
{
    qint32 code = kApiResultInvalidId;
    ChatType type = SingleChat;
    ChatProperties properties;
};

struct ChatDraftV2Result
{
    qint32 code = kApiResultInvalidId;
    ChatDraftV2 draft;
};

struct ChatMemberRoleResult
{
    qint32 code = kApiResultInvalidId;
    ChatMemberRole role = ChatMemberUser;
};

struct ChatMemberInfo
{
    ChatMemberRole role = ChatMemberUser;
    // The text the chats model stores with the member.
    QString text;
};

struct ChatMemberInfoResult
{
    qint32 code = kApiResultInvalidId;
    ChatMemberInfo info;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatType)
Q_DECLARE_METATYPE(CoreApi::ResizeDownloadingResult)
Q_DECLARE_METATYPE(CoreApi::SendBackupResult)
Q_DECLARE_METATYPE(CoreApi::RestoreBackupResult)
Q_DECLARE_METATYPE(CoreApi::BoolResult)
Q_DECLARE_METATYPE(CoreApi::IntResult)
Q_DECLARE_METATYPE(CoreApi::Int64Result)
Q_DECLARE_METATYPE(CoreApi::StringResult)
Q_DECLARE_METATYPE(CoreApi::ByteArrayResult)
Q_DECLARE_METATYPE(CoreApi::ByteArrayOpResult)
Q_DECLARE_METATYPE(CoreApi::DateTimeResult)
Q_DECLARE_METATYPE(CoreApi::OptionalInt64Result)
Q_DECLARE_METATYPE(CoreApi::MessagesIdsResult)
Q_DECLARE_METATYPE(CoreApi::ChatTypeResult)
Q_DECLARE_METATYPE(CoreApi::ChatTypeResultV2)
Q_DECLARE_METATYPE(CoreApi::ChatDraftV2Result)
Q_DECLARE_METATYPE(CoreApi::ChatMemberRoleResult)
Q_DECLARE_METATYPE(CoreApi::ChatMemberInfoResult)
