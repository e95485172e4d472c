// The ids QML hands the image providers, which come from URLs that message
// contents and links can shape: parsed, dispatched to a response and the
// synchronous thumbnail read, with the requested size from the input. Input:
// two bytes of width, two of height, then the id in UTF-8. Without services
// every response must end in an error, never a crash.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "ui/asyncimageprovider.h"
#include "ui/asyncimageresponse.h"
#include "ui/imageprovider.h"

#include <QCoreApplication>

#include <memory>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ImageProvider thumbnails;
    FuzzInput input(data, size);
    const int width = (input.takeByte() << 8) | input.takeByte();
    const int height = (input.takeByte() << 8) | input.takeByte();
    const QString id = QString::fromUtf8(input.rest());
    const QSize requested(width % 2 ? -width : width, height);
    QSize shown;
    thumbnails.requestImage(id, &shown, requested);
    std::unique_ptr<AsyncImageResponse> response(AsyncImageProvider::createResponse(id, requested));
    if (response)
        response->makeRequest();
    QCoreApplication::processEvents();
    return 0;
}
