#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// What the server says a link points to: the resolved link and its kind (2:
// a chat link of the service); empty with kind 0 when it could not say.
struct IVUrlInfo
{
    QString title;
    QString url;
    int kind = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::IVUrlInfo)
