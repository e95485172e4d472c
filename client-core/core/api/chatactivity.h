#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// What a user is doing in a chat, as the front protocol carries it in 16
// bits. The values belong to the chat and contacts models; the server APIs
// pass them through unchanged.
enum class ChatActivity : quint16 {};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatActivity)
