#include "core/models/signedpreviewdata.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"

#include <QDataStream>

namespace CoreApi {

namespace {

// A byte array on the stream: its 32-bit length, then its bytes (a null
// array is the length 0xFFFFFFFF alone).
constexpr int kSignedPreviewLengthField = 4;

}  // namespace

bool readSignedPreviewData(const QByteArray& data, SignedPreviewData& result)
{
    QDataStream stream(data);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    MessagePreviewInfo preview;
    if (!ApiV2::readPreviewData(stream, preview))
        return false;

    QByteArray signature;
    int signatureField = 0;
    if (stream.atEnd()) {
        signature = preview.sign;
        signatureField = kSignedPreviewLengthField + signature.size();
    } else {
        const qint64 fieldsEnd = stream.device()->pos();
        stream >> signature;
        if (stream.status() != QDataStream::Ok || !stream.atEnd())
            return false;
        signatureField = static_cast<int>(data.size() - fieldsEnd);
    }
    if (signatureField > data.size())
        return false;

    preview.sign = signature;
    preview.valid = false;
    result.preview = preview;
    result.signature = signature;
    result.signedBytes = data.left(data.size() - signatureField);
    return true;
}

}  // namespace CoreApi
