/*
 * Fills the chat description field by field in wire order; moving a read would shift all those
 * after it.
 */
#include "core/network/getgroupchatresultparamsv4.h"

#include "core/network/frontbodyreader.h"

void GetGroupChatResultParamsV4::read(FrontBodyReader& body)
{
    chatName = body.readByteArray();
    image = body.readByteArray();
    members = GroupChatMemberInfo::readList(body);
    date = body.readDateTime();
    properties = body.readInt64();
}
