/*
 * Packs a chat's property flags into one word and back through a shared bit mapping, and derives
 * the chat type from that word.
 */
#include "core/api/messages/records/chatproperties.h"

namespace CoreApi {

namespace {

// Flag 11 skips bit 11, which the chat record uses.
constexpr quint32 chatPropertyBit(int flag)
{
    return flag < 11 ? (1u << flag) : 0x1000u;
}

}  // namespace

quint32 ChatProperties::toBits() const
{
    quint32 bits = 0;
    for (int flag = 0; flag < FlagCount; ++flag) {
        if (flags[static_cast<size_t>(flag)])
            bits |= chatPropertyBit(flag);
    }
    // Bit 11 is never set here: 0x802 read by fromBits comes back as 0x002, without the hidden
    // flag.
    return bits;
}

ChatProperties ChatProperties::fromBits(quint32 bits)
{
    ChatProperties properties;
    for (int flag = 0; flag < FlagCount; ++flag)
        properties.flags[static_cast<size_t>(flag)] = (bits & chatPropertyBit(flag)) != 0;
    return properties;
}

int chatTypeFromPropertiesBits(quint32 bits)
{
    if (bits & 0x002u)
        return ChatTypeChannelFromBits;
    if (bits & 0x400u)
        return ChatTypePrivateFromBits;
    // Tested after bit 10, so 0x600 gives the private type, 2, not 0.
    if (bits & 0x200u)
        return ChatTypeSingleFromBits;
    return ChatTypeGroupFromBits;
}

}  // namespace CoreApi
