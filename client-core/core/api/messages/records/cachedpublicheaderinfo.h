#pragma once

#include <QByteArray>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// The key material unwrapped from one received public header, cached under
// the header's hash.
struct CachedPublicHeaderInfo
{
    QByteArray headerHash;
    QByteArray key;
    QByteArray aad;
    // Milliseconds since the epoch.
    qint64 timeStamp = 0;

    // A 32-byte hash and key, 16 bytes of aad and a time stamp.
    bool isComplete() const
    {
        return headerHash.size() == 32 && key.size() == 32 && aad.size() == 16 && timeStamp != 0;
    }
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::CachedPublicHeaderInfo)
