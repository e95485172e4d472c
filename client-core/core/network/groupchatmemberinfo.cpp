/*
 * Decodes chat members, singly or as a counted list, and unpacks their flags byte.
 */
#include "core/network/groupchatmemberinfo.h"

#include "core/network/frontbodyreader.h"

namespace {

// A member holds at least two empty byte arrays and its flags byte.
constexpr int kGroupChatMemberMinSize = 9;

}  // namespace

void GroupChatMemberInfo::read(FrontBodyReader& body)
{
    loginHash = body.readByteArray();
    const quint8 flags = quint8(body.readInt8());
    description = body.readByteArray();
    // Flags 0x03 give role 0, accepted and not muted. The administrator bit is inverted, as role 0
    // is the administrator.
    role = (flags & 0x01) ? 0 : 1;
    accepted = (flags & 0x02) != 0;
    muted = (flags & 0x04) != 0;
}

QList<GroupChatMemberInfo> GroupChatMemberInfo::readList(FrontBodyReader& body)
{
    QList<GroupChatMemberInfo> members;
    // The minimum is 4 + 1 + 4 bytes: two length prefixes and the flags.
    const int count = body.readCount(kGroupChatMemberMinSize);
    // Stops after a failed read, but the member being read is still appended, so callers must
    // check the body.
    for (int i = 0; i < count && body.ok(); ++i) {
        GroupChatMemberInfo member;
        member.read(body);
        members.append(member);
    }
    return members;
}
