#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

// One chat of a service-message fetch: messages after the greater id.
struct ServiceMessagesQuery
{
    qint64 chatId = 0;
    QString lastReadServiceMessageId;
    QString lastServiceMessageId;
};

using ServiceMessagesQueryList = QList<ServiceMessagesQuery>;

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ServiceMessagesQueryList)
