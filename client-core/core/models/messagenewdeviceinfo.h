#pragma once

#include "core/models/usermessagesmodeltypes.h"

#include <QByteArray>

namespace CoreApi {

// The stored payload of a new-device notice: three UTF-8 texts and the device
// id on a version-16 stream. False, leaving info alone, when it is cut short.
bool readMessageNewDeviceInfo(const QByteArray& payload, MessageNewDeviceInfo& info);

}  // namespace CoreApi
