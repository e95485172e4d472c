#pragma once

#include <QtGlobal>

namespace CoreApi {
namespace ApiV2 {

// A front-end result code: a group in the high half, a code in the low half,
// 0 on success.
constexpr quint64 kFrontTransportGroup = 0x40000010;

inline quint64 frontResultGroup(quint64 code) { return code >> 32; }
inline quint64 frontResultCode(quint64 code) { return code & 0xffffffffull; }

// The connection failed the request rather than the server.
inline bool isFrontTransportFailure(quint64 code)
{
    const quint64 low = frontResultCode(code);
    return frontResultGroup(code) == kFrontTransportGroup && (low == 4 || low == 7 || low == 17);
}

}  // namespace ApiV2
}  // namespace CoreApi
