#pragma once

#include "core/network/groupchatmemberinfo.h"

// The parts of a group chat that changed since the hashes the client knows;
// a part the server did not send stays empty.
struct CheckAndGetChatInfoIfChangedResultParams
{
    // Bits of the presence byte.
    enum Presence : quint8 {
        ImagePresent = 0x01,
        NamePresent = 0x02,
        MembersPresent = 0x04,
        ChatClosed = 0x08,  // no data on the wire
    };

    QByteArray chatName;  // UTF-8
    QByteArray image;
    QList<GroupChatMemberInfo> members;
    bool closed = false;

    // The announced fields in the order image, name, members.
    void read(FrontBodyReader& body, quint8 fieldPresence);
};

Q_DECLARE_METATYPE(CheckAndGetChatInfoIfChangedResultParams)
