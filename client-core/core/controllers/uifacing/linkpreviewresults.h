#pragma once

#include "core/components/delegate.h"
#include "core/controllers/ivurlinfo.h"
#include "core/models/chatsmodeltypes.h"
#include "core/models/messagelinklookuptypes.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// The answers of the link-preview, instant-view and chat-link requests of the
// chats interface.
namespace CoreApi {

enum PreviewImageResult : qint32 {
    PreviewImageOk = 0,
    // The message is unknown or has no link preview.
    PreviewImageNoPreview = 1,
    PreviewImageNoAddress = 2,
    // The download failed, timed out, did not start or brought no image.
    PreviewImageDownloadFailed = 3,
};

enum IVForUrlResult : qint32 {
    IVForUrlOk = 0,
    IVForUrlFailed = 1,
};

enum IVForCommentsChatResult : qint32 {
    IVForCommentsChatOk = 0,
    IVForCommentsChatInvalidId = 1,
    // The chat's referrer is not a message link or lacks its page addresses.
    IVForCommentsChatInvalidReferrer = 2,
    IVForCommentsChatNetworkError = 3,
};

enum ProcessUrlResult : qint32 {
    ProcessUrlOk = 0,
};

enum ProcessUrlForMessageResult : qint32 {
    ProcessUrlForMessageOk = 0,
    ProcessUrlForMessageNoPreview = 1,
    ProcessUrlForMessageFailed = 2,
};

// A URL before it is opened: the address to open instead, the kind of the
// instant-view answer (as IVUrlInfo::type) and the link kind of resultUrl
// (1 chat link, 2 message link, 0 other).
struct ProcessUrlInfo
{
    QString url;
    QString resultUrl;
    qint32 type = 0;
    qint32 linkKind = 0;

    bool operator==(const ProcessUrlInfo& other) const
    {
        return url == other.url && resultUrl == other.resultUrl && type == other.type && linkKind == other.linkKind;
    }
};

using MessagePreviewImageResultDelegate = Delegate<void(PreviewImageResult, const QByteArray& image)>;
using IVForUrlResultDelegate = Delegate<void(IVForUrlResult, const IVUrlInfo& info)>;
using IVForMessageResultDelegate = Delegate<void(IVForMessageResult, const IVUrlInfo& info)>;
using IVForCommentsChatResultDelegate =
    Delegate<void(IVForCommentsChatResult, const IVUrlInfo& info)>;
using ProcessUrlResultDelegate = Delegate<void(ProcessUrlResult, const ProcessUrlInfo& info)>;
using ProcessUrlForMessageResultDelegate =
    Delegate<void(ProcessUrlForMessageResult, const ProcessUrlInfo& info)>;
using GetChatByJoinUrlResultDelegate = Delegate<void(GetChatResult, qint64 chatId)>;
using GetChatByParentUrlResultDelegate = Delegate<void(GetChatResult, qint64 chatId)>;
using JoinChatByChatIdResultDelegate = Delegate<void(GetChatResult, qint64 chatId)>;

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::PreviewImageResult)
Q_DECLARE_METATYPE(CoreApi::IVForUrlResult)
Q_DECLARE_METATYPE(CoreApi::IVForCommentsChatResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlForMessageResult)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlInfo)
