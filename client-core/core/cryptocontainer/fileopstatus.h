#pragma once

namespace CoreApi {

// Status of an operation on a file object.
enum class FileOpStatus : int {
    Ok = 0,
    NotFound = 1,
    DirectoryCreationFailed = 2,
    EndOfFile = 3,
    NotOpen = 4,
    Busy = 5,
    IsDirectory = 6,
    Failed = 7,
};

}  // namespace CoreApi
