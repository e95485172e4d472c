#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// The order of a listing, always descending; the values of the desktop's list
// sort. Any other value keeps the container's order.
enum class FileListSortType : qint32 {
    Name = 0,
    Type = 1,
    Size = 2,
    DateTime = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::FileListSortType)
