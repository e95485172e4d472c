#pragma once

#include "core/storages/chatfirstmessagesinfo.h"

#include <QDataStream>

// The front stream form of a chat's horizon.
QDataStream& operator<<(QDataStream& stream, const ChatFirstMessagesInfo& info);
QDataStream& operator>>(QDataStream& stream, ChatFirstMessagesInfo& info);
