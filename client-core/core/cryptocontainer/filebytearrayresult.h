#pragma once

#include <QByteArray>

namespace CoreApi {

// Bytes read from a file, with a FileOpStatus value.
struct FileByteArrayResult
{
    int status = 0;
    QByteArray value;
};

}  // namespace CoreApi
