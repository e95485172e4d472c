/*
 * Declares the codes that route chat and group-chat answers to one handler, and the two steps that
 * read them. FrontCommandTable asks commands() which codes to enter here and passes each matching
 * packet to handle(), with a reader over its body. Answers holding just an opaque and a result are
 * left to handlePlain(), which takes both as values already read.
 */
#pragma once

#include "core/network/frontcommandhandler.h"

// The single-packet answers of the chat and group-chat requests that carry
// no chat record: creation, membership, administration, names, avatars,
// muting, deletion, links and previews.
class FrontChatResultsHandler : public FrontCommandHandler
{
public:
    // The values are matched against the 16-bit command of an incoming packet, and each has the
    // top bit set.
    static constexpr quint16 DeleteChatForAllResult = 0x8861;
    static constexpr quint16 ExcludeGroupChatUserResult = 0x8B03;
    static constexpr quint16 CloseGroupChatResult = 0x8B04;
    static constexpr quint16 UpdateGroupChatMembersResult = 0x8B05;
    static constexpr quint16 UnsubscribeGroupChatResult = 0x8B07;
    static constexpr quint16 UpdateGroupAvatarV2Result = 0x8B0B;
    static constexpr quint16 UpdateGroupNameResult = 0x8B10;
    static constexpr quint16 AcceptGroupChatInviteResult = 0x8B15;
    static constexpr quint16 GetUserGroupChatsResult = 0x8B16;
    static constexpr quint16 SetGroupChatMuteResult = 0x8B17;
    static constexpr quint16 SetGroupChatAdminResult = 0x8B18;
    static constexpr quint16 NewGroupChatV4Result = 0x8B1A;
    static constexpr quint16 AddNewGroupChatUserResult = 0x8B1C;
    static constexpr quint16 JoinToChatResult = 0x8B2A;
    static constexpr quint16 GetShortUrlToChatResult = 0x8B2C;
    static constexpr quint16 NewSingleChatResult = 0x8B2E;
    static constexpr quint16 CreateOrJoinNewGroupChatResult = 0x8B32;
    static constexpr quint16 GetPreviewForUrlResult = 0x8B52;
    static constexpr quint16 WhichUrlResult = 0x8B53;
    static constexpr quint16 GetChatInfoByChatUrlResult = 0x8B57;
    static constexpr quint16 DeleteGroupChatResult = 0x8C0A;
    static constexpr quint16 ScreenshotTakenResult = 0x8C0C;

    // The table is filled from this list alone: a code declared above but not returned here would
    // be reported as Unknown and never reach handle().
    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;

private:
    // The answers of the form opaque, result and nothing else.
    static bool handlePlain(FrontendConnection& connection, quint16 command, quint64 opaque, quint64 result);
};
