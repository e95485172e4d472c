#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// One planned resized copy of an image to send, already in the container.
struct ResizeInfoForSend
{
    int width = 0;
    int height = 0;
    // 1 when the source has no alpha channel; 0 for the full-size copy.
    int noAlpha = 0;
    signed char quality = 0;
    QString path;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ResizeInfoForSend)
