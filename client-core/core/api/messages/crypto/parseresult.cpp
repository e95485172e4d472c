/*
 * Gives parse results their log names and makes the type known to Qt's meta-type system.
 */
#include "core/api/messages/crypto/parseresult.h"

namespace CoreApi {
namespace ApiV2 {

const char* parseResultName(ParseResult result)
{
    // Without a default label a compiler can warn about a missing enumerator; a value outside the
    // enum falls through to the name below.
    switch (result) {
    case ResultSuccess: return "ResultSuccess";
    case ResultHashFailed: return "ResultHashFailed";
    case ResultParseFailed: return "ResultParseFailed";
    case ResultIOFailed: return "ResultIOFailed";
    case ResultBodyNotExist: return "ResultBodyNotExist";
    case ResultUnencryptedHeaderNeedLoaded: return "ResultUnencryptedHeaderNeedLoaded";
    }
    return "ResultUnknown";
}

void registerParseResultMetaType()
{
    qRegisterMetaType<ParseResult>("ParseResult");
}

}  // namespace ApiV2
}  // namespace CoreApi
