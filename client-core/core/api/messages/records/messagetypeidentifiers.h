#pragma once

#include <QByteArray>
#include <QString>

namespace CoreApi {
namespace ApiV2 {

// Message type identifiers; they travel to other clients and never change.
inline constexpr char kTextMessageType[] = "com.zorvek.textmessage";
inline constexpr char kTextMessageWithPreviewType[] = "com.zorvek.textmessagewithpreview";
inline constexpr char kMiniBubbleMessageType[] = "com.zorvek.minibubble";
inline constexpr char kStickerMessageType[] = "com.zorvek.stickermessage";
inline constexpr char kContactMessageType[] = "com.zorvek.contactmessage";
inline constexpr char kRemovedMessageType[] = "com.zorvek.removedmessage";
// The account's own message removed for everyone is kept locally under this
// type and shown nowhere; it never travels.
inline constexpr char kRemovedMessageHiddenType[] = "com.zorvek.removedmessagehidden";
// Every service message type begins with it (compared case-sensitively).
inline constexpr char kServiceMessageTypePrefix[] = "com.zorvek.service";

// File messages go to the file queue: every non-empty type that is none of
// the named ones and no service type.
bool isFileMessageType(const QString& type);
bool isFileMessageType(const QByteArray& type);

// A recorded voice message, one of the file message types.
inline constexpr char kVoiceMessageType[] = "com.zorvek.voicemessage";
// A picture sent with its thumbnail, another one; a received picture's file
// is stored under it.
inline constexpr char kImageMessageType[] = "com.zorvek.imagemessage";

}  // namespace ApiV2
}  // namespace CoreApi
