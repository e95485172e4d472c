#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// A link as the server resolved it: the page, the address to show it
// through, and its kind (2 an internal chat link).
struct IVUrlInfo
{
    QString url;
    QString ivUrl;
    qint32 type = 0;

    bool operator==(const IVUrlInfo& other) const
    {
        return url == other.url && ivUrl == other.ivUrl && type == other.type;
    }
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::IVUrlInfo)
