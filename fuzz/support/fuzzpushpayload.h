#pragma once

#include "core/api/messages/records/cachedpublicheaderinfo.h"

// The one header the push target's key cache knows; the seeds name it.
inline CoreApi::ApiV2::CachedPublicHeaderInfo fuzzPushCachedHeader()
{
    return CoreApi::ApiV2::CachedPublicHeaderInfo{QByteArray(32, 'h'), QByteArray(32, 'k'), QByteArray(16, 'a'), 1};
}
