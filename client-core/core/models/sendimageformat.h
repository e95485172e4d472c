#pragma once

#include <QMetaType>

namespace CoreApi {

// The format code of an image about to be sent, as the image import gives it.
// The messages model reads only code 1: such an image may also travel as a
// full-size copy. Other codes are passed on unchanged.
enum SendImageFormat : int {};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SendImageFormat)
