#pragma once

#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// Outcome of reading a received message's headers and body.
enum ParseResult : int {
    ResultSuccess = 0,
    // A hash or tag check failed, or the public header could not be opened;
    // the file is fetched again.
    ResultHashFailed = 1,
    // A header is malformed, the own key is missing or a header does not
    // decrypt.
    ResultParseFailed = 2,
    // A block or target file could not be opened, read or written, or the
    // work was stopped.
    ResultIOFailed = 3,
    ResultBodyNotExist = 4,
    // Neither a cached key nor the public header is at hand.
    ResultUnencryptedHeaderNeedLoaded = 5,
};

// The name printed in logs, e.g. "ResultSuccess".
const char* parseResultName(ParseResult result);

// Registers the type under the name "ParseResult" for queued signals.
void registerParseResultMetaType();

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ParseResult)
