#pragma once

#include <QString>

namespace CoreApi {

// A text looked up by path; status as in FileInt64Result.
struct FileStringResult
{
    int status = 0;
    QString value;
};

}  // namespace CoreApi
