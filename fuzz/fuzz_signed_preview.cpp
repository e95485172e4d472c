// Link-preview data as the server signs it, split into the preview, its
// signature and the signed bytes as the messages model does before checking.
#include "support/fuzzapplication.h"

#include "core/models/signedpreviewdata.h"

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CoreApi::SignedPreviewData read;
    CoreApi::readSignedPreviewData(QByteArray(reinterpret_cast<const char*>(data), int(size)), read);
    return 0;
}
