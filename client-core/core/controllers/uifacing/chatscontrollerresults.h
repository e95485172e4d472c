#pragma once

#include "core/api/messages/records/chatproperties.h"
#include "core/controllers/uifacing/apiresult.h"
#include "core/controllers/uifacing/boolresult.h"
#include "core/controllers/uifacing/bytearrayresult.h"
#include "core/controllers/uifacing/int64result.h"
#include "core/controllers/uifacing/stringresult.h"
#include "core/models/chatsmodeltypes.h"
#include "core/storages/chatdraftv2.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The answers of the chats interface beside the shared result records. A
// failed look-up answers APIResult::InvalidId and the value's default.
namespace CoreApi {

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

// The answer of sendChatMessageV3, with the new message's id (0 unless sent).
enum SendMessageResult : qint32 {
    SendMessageOk = 0,
    // The message replied to is unknown or lives in another chat.
    SendMessageInvalidReply = 1,
    SendMessageUnknownChat = 2,
    SendMessageUserExcluded = 3,
    // A chat command, or refused by the messages model.
    SendMessageNotSent = 5,
};

enum ChatImageMessageV3Result : qint32 {
    ChatImageMessageOk = 0,
    ChatImageMessageUnknownChat = 1,
    // No resize to send, or a resize file missing.
    ChatImageMessageNoResizes = 2,
    ChatImageMessageRefused = 3,
};

struct IntResult
{
    APIResult code = APIResult::Ok;
    qint32 value = 0;
};

struct ByteArrayOpResult
{
    APIResult code = APIResult::Ok;
    QByteArray value;
};

struct DateTimeResult
{
    APIResult code = APIResult::Ok;
    QDateTime value;
};

struct OptionalInt64Result
{
    APIResult code = APIResult::Ok;
    bool hasValue = false;
    qint64 value = 0;
};

struct MessagesIdsResult
{
    APIResult code = APIResult::Ok;
    qint32 anchorIndex = 0;
    QList<qint64> ids;
};

struct ChatTypeResult
{
    APIResult code = APIResult::Ok;
    ChatType type = SingleChat;
};

struct ChatTypeResultV2
{
    APIResult code = APIResult::Ok;
    ChatType type = SingleChat;
    ChatProperties properties;
};

struct ChatDraftV2Result
{
    APIResult code = APIResult::Ok;
    ChatDraftV2 draft;
};

struct ChatMemberRoleResult
{
    APIResult code = APIResult::Ok;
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
    APIResult code = APIResult::Ok;
    ChatMemberInfo info;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatType)
Q_DECLARE_METATYPE(CoreApi::ResizeDownloadingResult)
Q_DECLARE_METATYPE(CoreApi::SendBackupResult)
Q_DECLARE_METATYPE(CoreApi::RestoreBackupResult)
Q_DECLARE_METATYPE(CoreApi::SendMessageResult)
Q_DECLARE_METATYPE(CoreApi::ChatImageMessageV3Result)
Q_DECLARE_METATYPE(CoreApi::IntResult)
Q_DECLARE_METATYPE(CoreApi::ByteArrayOpResult)
Q_DECLARE_METATYPE(CoreApi::DateTimeResult)
Q_DECLARE_METATYPE(CoreApi::OptionalInt64Result)
Q_DECLARE_METATYPE(CoreApi::MessagesIdsResult)
Q_DECLARE_METATYPE(CoreApi::ChatTypeResult)
Q_DECLARE_METATYPE(CoreApi::ChatTypeResultV2)
Q_DECLARE_METATYPE(CoreApi::ChatDraftV2Result)
Q_DECLARE_METATYPE(CoreApi::ChatMemberRoleResult)
Q_DECLARE_METATYPE(CoreApi::ChatMemberInfoResult)
