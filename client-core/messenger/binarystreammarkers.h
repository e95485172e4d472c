#pragma once

#include <QtGlobal>

namespace Messenger {
namespace BinaryStreamMarkers {

constexpr quint8 BeginObject = 0x7B;
constexpr quint8 EndObject = 0x7D;
constexpr quint8 Null = 0x1E;
constexpr quint8 NotNull = 0x1C;

// A byte array length meaning "null byte array".
constexpr quint32 NullByteArrayLength = 0xFFFFFFFFu;

}  // namespace BinaryStreamMarkers
}  // namespace Messenger
