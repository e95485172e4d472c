#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

// The parsed endpoint of the message service.
struct ApiEndpoint
{
    QString url;
    QString host;
    quint16 port = 0;
    bool isHttps = false;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ApiEndpoint)
