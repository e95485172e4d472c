#pragma once

#include <QtGlobal>

namespace CoreApi {

// A number looked up by path. status: 0 found, 1 no such file, 7 empty path
// (the file objects use the same codes, see FileOpStatus).
struct FileInt64Result
{
    int status = 0;
    qint64 value = 0;
};

}  // namespace CoreApi
