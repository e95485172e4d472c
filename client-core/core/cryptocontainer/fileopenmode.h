/*
 * Selects reading or writing; Read is 0, so the values are not combinable flags.
 */
#pragma once

namespace CoreApi {

enum class FileOpenMode : int {
    Read = 0,
    Write = 1,
};

}  // namespace CoreApi
