/*
 * Fills the fields in wire order without stopping at a failure, so the caller must check the
 * reader afterwards.
 */
#include "core/network/chatinfoparams.h"

#include "core/network/frontbodyreader.h"

void ChatInfoParams::read(FrontBodyReader& body)
{
    chatName = body.readString();
    image = body.readByteArray();
    members = GroupChatMemberInfo::readList(body);
    date = body.readDateTime();
    properties = body.readInt64();
    parentUrl = body.readByteArray();
    referrer = body.readByteArray();
}
