/*
 * Serialises the request in wire order, with the member list between the temporary flag and the
 * referrer; reordering these writes changes the request's format.
 */
#include "core/network/createorjoinnewgroupchatdata.h"

#include "core/network/frontchatlists.h"

QDataStream& operator<<(QDataStream& stream, const CreateOrJoinNewGroupChatData& data)
{
    stream << data.parentUrl << qint64(data.chatPropertiesBits) << data.temporary;
    FrontChatLists::writeMembers(stream, data.groupChatMembersHashAndDescription);
    stream << data.referrer << data.groupChatName << data.groupChatBigAvatar << data.groupChatSmallAvatar
           << data.creatorDescription;
    return stream;
}
