#pragma once

#include "core/storages/chatfirstmessagesinfo.h"

#include <QDataStream>

// The front protocol's form of a chat horizon: chat id on the server, first
// message id and first service message, in this order.
QDataStream& operator<<(QDataStream& stream, const ChatFirstMessagesInfo& info);
QDataStream& operator>>(QDataStream& stream, ChatFirstMessagesInfo& info);
