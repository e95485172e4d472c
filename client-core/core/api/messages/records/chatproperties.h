#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <array>

namespace CoreApi {

// The twelve property flags of a chat. The chats storage and the server keep
// them as one word: flags 0 to 10 are bits 0 to 10, flag 11 is bit 12. Bit 11
// belongs to the chat record (its hidden flag), never to these flags.
struct ChatProperties
{
    static constexpr int FlagCount = 12;
    // Flag 1: a channel; flag 9: a one-to-one chat; flag 10: the private chat.
    std::array<bool, FlagCount> flags{};

    quint32 toBits() const;
    static ChatProperties fromBits(quint32 bits);

    bool operator==(const ChatProperties& other) const { return flags == other.flags; }
    bool operator!=(const ChatProperties& other) const { return !(*this == other); }
};

// The chat record's hidden flag in the stored word.
constexpr quint32 kChatHiddenBit = 0x800u;

// Chat types derived from the word, as the chat models number them.
enum ChatPropertiesChatType : int {
    ChatTypeSingleFromBits = 0,
    ChatTypeGroupFromBits = 1,
    ChatTypePrivateFromBits = 2,
    ChatTypeChannelFromBits = 3,
};

// 3 when bit 1 is set, else 2 for bit 10, else 0 for bit 9, else 1.
int chatTypeFromPropertiesBits(quint32 bits);

// Fills a chat record of the chat models from the stored word: its flags,
// its hidden flag (bit 11) and its type. The record needs the members
// properties, hidden and type.
template <typename ChatRecord>
void decodeChatPropertiesBits(ChatRecord& chat, quint32 bits)
{
    chat.properties = ChatProperties::fromBits(bits);
    chat.hidden = (bits & kChatHiddenBit) != 0;
    chat.type = chatTypeFromPropertiesBits(bits);
}

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatProperties)
