/*
 * Reads just the fields whose presence bit is set: 0x05 takes the image, then the members, and
 * leaves chatName as it was.
 */
#include "core/network/checkandgetchatinfoifchangedresultparams.h"

#include "core/network/frontbodyreader.h"

void CheckAndGetChatInfoIfChangedResultParams::read(FrontBodyReader& body, quint8 fieldPresence)
{
    if (fieldPresence & ImagePresent)
        image = body.readByteArray();
    if (fieldPresence & NamePresent)
        chatName = body.readByteArray();
    if (fieldPresence & MembersPresent)
        members = GroupChatMemberInfo::readList(body);
    closed = (fieldPresence & ChatClosed) != 0;
}
