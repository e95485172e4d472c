// Image bytes from outside (avatars, thumbnails, exported attachments) as the
// image responses take them: decoded within the pixel cap, then fitted and
// rounded. Nothing may crash, and nothing above the cap may come out. A PNG's
// chunks carry their own CRCs, so that a mutated header is read.
#include "imageutils.h"

#include "support/fuzzapplication.h"
#include "support/pngchunks.h"

#include <cstdint>
#include <cstdlib>

// Decoding and painting into images need no platform: no GUI application.
ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = withPngChecksums(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const QImage image = decodeImageData(bytes);
    if (image.isNull())
        return 0;
    if (image.width() > kMaxDecodedImageSide || image.height() > kMaxDecodedImageSide)
        std::abort();
    const QImage fitted = scaleAndCropImage(image, QSize(80, 80));
    if (fitted.size() != QSize(80, 80))
        std::abort();
    if (roundedImage(fitted, 40).size() != QSize(80, 80))
        std::abort();
    return 0;
}
