#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// Which files a listing keeps, by MIME type; the values of the desktop's file
// list. Any other value keeps every file.
enum class FileListSelectType : qint32 {
    All = 0,
    Images = 1,
    Voice = 2,
    Media = 3,
    Links = 4,
    Phones = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::FileListSelectType)
