// Link-preview data as the server signs it, split into the preview, its
// signature and the signed bytes as the messages model does before checking;
// then the preview taken as verified (the harness stands in for the
// signature check), so that what the model reads of a valid preview, the
// image address it would fetch, is reached.
#include "support/fuzzapplication.h"

#include "core/models/signedpreviewdata.h"
#include "core/models/usermessagesmodel.h"

#include <QUrl>

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CoreApi::SignedPreviewData read;
    if (!CoreApi::readSignedPreviewData(QByteArray(reinterpret_cast<const char*>(data), int(size)), read))
        return 0;
    read.preview.valid = true;
    const QString address = UserMessagesModel::previewImageAddress(read.preview);
    // Only an http or https address with a host is ever fetched.
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            std::abort();
    }
    return 0;
}
