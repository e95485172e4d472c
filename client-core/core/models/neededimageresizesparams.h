#pragma once

#include "core/models/sendimageformat.h"

#include <QString>

namespace CoreApi {

// The image the resized copies are planned for.
struct NeededImageResizesParams
{
    // The name the user picked; empty for a pasted image.
    QString fileName;
    SendImageFormat format = SendImageFormat(0);
    bool hasAlpha = false;
    int width = 0;
    int height = 0;
    // Bytes of the source file.
    qint64 size = 0;
};

}  // namespace CoreApi
