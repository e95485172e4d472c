#pragma once

#include <QByteArray>

namespace Messenger {

// One metadata entry of a file.
struct MetaDataItem
{
    QByteArray key;
    QByteArray mimeType;
    QByteArray value;

    bool operator==(const MetaDataItem& other) const
    {
        return key == other.key && mimeType == other.mimeType && value == other.value;
    }
    bool operator!=(const MetaDataItem& other) const { return !(*this == other); }
};

}  // namespace Messenger
