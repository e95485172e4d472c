/*
 * Pairs an APIResult code with one typed value per struct, so that a getter can report a failed
 * look-up without reserving a special value for it. A default-constructed record already says Ok,
 * so code that fails has to set the code itself.
 */
#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/controllers/uifacing/apiresult.h"
#include "core/controllers/uifacing/messagetypemapping.h"
#include "core/models/usermessagesmodeltypes.h"

#include <QList>
#include <QMetaType>

// The answers of the chats interface's message getters. The values are
// meaningful only when code is APIResult::Ok.
namespace CoreApi {

struct MessageTypeResult
{
    APIResult code = APIResult::Ok;
    qint32 value = 0;
};

struct MessageMimeTypeResult
{
    APIResult code = APIResult::Ok;
    // Text is also what a failed read leaves here, so the code has to be checked before the type
    // is used to choose how a message is shown.
    MessageMimeType value = MessageMimeText;
};

struct ServiceMessageTypeResult
{
    APIResult code = APIResult::Ok;
    ServiceMessageType value = 0;
};

struct MessageDeliveryStatusResult
{
    APIResult code = APIResult::Ok;
    qint32 value = 0;
};

// 0 uploading, 1 available for download, 2 downloading, 3 available, 4 absent,
// 5 canceled, 6 download error, 7 available for upload.
struct MessageContentStateResult
{
    APIResult code = APIResult::Ok;
    qint32 value = 0;
};

struct MessagePreviewInfoResult
{
    APIResult code = APIResult::Ok;
    MessagePreviewInfo value;
};

struct MessageInfoResult
{
    APIResult code = APIResult::Ok;
    MessageInfo value;
};

struct ImageMessageResizesResult
{
    APIResult code = APIResult::Ok;
    QList<MessageImageResize> value;
};

struct MessageNewDeviceInfoResult
{
    APIResult code = APIResult::Ok;
    MessageNewDeviceInfo value;
};

}  // namespace CoreApi

// These stand at global scope with full names, as the macro requires. They let the records travel
// in a QVariant, which needs each type to be default-constructible and copyable.
Q_DECLARE_METATYPE(CoreApi::MessageTypeResult)
Q_DECLARE_METATYPE(CoreApi::MessageMimeTypeResult)
Q_DECLARE_METATYPE(CoreApi::ServiceMessageTypeResult)
Q_DECLARE_METATYPE(CoreApi::MessageDeliveryStatusResult)
Q_DECLARE_METATYPE(CoreApi::MessageContentStateResult)
Q_DECLARE_METATYPE(CoreApi::MessagePreviewInfoResult)
Q_DECLARE_METATYPE(CoreApi::MessageInfoResult)
Q_DECLARE_METATYPE(CoreApi::ImageMessageResizesResult)
Q_DECLARE_METATYPE(CoreApi::MessageNewDeviceInfoResult)
