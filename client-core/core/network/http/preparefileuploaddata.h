#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

namespace CoreApi {
namespace ApiV2 {

// The service's answer to a prepare-upload request.
struct PrepareFileUploadData
{
    QByteArray uploadUrl;
    QByteArray downloadUrl;
    QByteArray fileId;
    qint64 chunkSize = 0;
    qint64 startFrom = 0;
    QList<QPair<QByteArray, QByteArray>> httpHeaders;
    qint64 uploadExpire = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::PrepareFileUploadData)
