/*
 * Decodes the login result into a local copy and hands it to the caller only if the reader is
 * still ok at the end, so a failed read leaves *out as it was.
 */
#include "core/network/frontloginresult.h"

bool FrontLoginResult::read(FrontBodyReader& body, FrontLoginResult* out)
{
    FrontLoginResult result;
    result.opaque = body.readUInt64();
    result.result = body.readUInt64();
    result.smapiAccessToken = body.readByteArray();
    // With a non-zero result the form ends after the token, and the remaining fields keep their
    // defaults.
    if (body.ok() && result.result == 0) {
        result.hasOptionalLoginData = body.readInt8() != 0;
        if (result.hasOptionalLoginData)
            result.optionalLoginData = body.readByteArray();
        result.deviceCount = quint8(body.readInt8());
        result.serverTimeMs = body.readInt64();
        result.textMark = QString::fromUtf8(body.readByteArray());
    }
    if (!body.ok())
        return false;
    *out = result;
    return true;
}
