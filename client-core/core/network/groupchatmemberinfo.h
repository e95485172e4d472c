#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class FrontBodyReader;

// One member of a group chat as the server describes it.
struct GroupChatMemberInfo
{
    QByteArray loginHash;
    // A chat member role: 0 administrator, 1 member.
    int role = 1;
    bool accepted = false;
    bool muted = false;
    QByteArray description;

    bool operator==(const GroupChatMemberInfo& other) const
    {
        return loginHash == other.loginHash && role == other.role && accepted == other.accepted
            && muted == other.muted && description == other.description;
    }

    // Login hash, a flags byte (bit 0 administrator, bit 1 accepted, bit 2
    // muted) and the description.
    void read(FrontBodyReader& body);
    // An int count, then that many members.
    static QList<GroupChatMemberInfo> readList(FrontBodyReader& body);
};

Q_DECLARE_METATYPE(GroupChatMemberInfo)
