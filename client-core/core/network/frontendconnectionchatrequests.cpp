// The chat and group-chat requests of the front connection, with the
// message-side requests of the chats.

#include "core/network/frontchatlists.h"
#include "core/network/frontchatpartresults.h"
#include "core/network/frontendconnection.h"
#include "core/network/frontpacketwriter.h"
#include "core/network/frontstreambytes.h"

#include <QStringList>

// Sends the chat requests of a logged-in connection. A tracked request first calls startRequest
// with its opaque number, timeout and result signal, and goes no further if that is refused; then
// it logs and writes one packet made by chatRequestPacket. Requests that carry avatars or a whole
// new chat stream their fields into a plain payload and hand it to sendPartialPacket, reporting
// LocalResultTooLarge themselves if it is not taken. The two activity notices have no opaque and
// no result, so they test the login state on their own and are dropped silently otherwise.
#define CHAT_REQUEST_LOG qCDebug(lcFrontendConnection).noquote() << objectName()

namespace {

// One tracked request packet: the opaque, then the fields write puts.
template <typename Write>
QByteArray chatRequestPacket(quint16 command, quint64 opaque, Write write)
{
    // The writer lives for one packet only, so no bytes can carry over from one request to the
    // next.
    FrontPacketWriter writer;
    writer.beginPacket(command, 0);
    // The opaque comes before all other fields, so each request built here starts its body with
    // the same eight bytes. The cast to qint64 keeps the bits: the highest quint64 value is
    // streamed as -1, which is eight FF bytes either way.
    writer.stream() << qint64(opaque);
    // The fields go out exactly in the order in which write streams them, with no names or tags
    // between them. Reordering a caller's stream expression changes the packet without any compile
    // error.
    write(writer.stream());
    return writer.finishPacket();
}

// Receives Q_FUNC_INFO from the caller because that macro names the function in which it is
// expanded. Used inside this helper it would give every request the same name.
QString chatRequestName(const char* signature)
{
    return QString::fromLatin1(signature);
}

}  // namespace

// --- tracked requests in one packet -----------------------------------------

void FrontendConnection::sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash,
                                           qint64 chatPropertiesBits)
{
    // The refusal test comes before the log and the packet, so nothing is logged or written for a
    // request that was not started. A log line here thus means an accepted request, unlike in the
    // call methods, which log first.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackNewSingleChatResult))
        return;
    // The property bits are logged in hexadecimal to make single flags readable: a value of 18
    // appears as 12, which is bits 1 and 4. The packet carries the same number as a plain 64-bit
    // integer.
    CHAT_REQUEST_LOG << "sendNewSingleChat" << QString::number(opaqueData, 16) << otherLoginHash.toHex()
                     << "chatProperties: (hex)" << QString::number(chatPropertiesBits, 16);
    writePacket(chatRequestPacket(0x0B2E, opaqueData,
                                  [&](QDataStream& s) { s << otherLoginHash << qint64(chatPropertiesBits); }));
}

void FrontendConnection::sendGetGroupChatV4(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetGroupChatV4Result))
        return;
    CHAT_REQUEST_LOG << "FrontendConnection::sendGetGroupChatV4" << "opaque:" << QString::number(opaqueData, 16)
                     << "groupId:" << groupId;
    writePacket(chatRequestPacket(0x0B1B, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendGetUserGroupChats(quint64 opaqueData)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetUserGroupChatsResult))
        return;
    CHAT_REQUEST_LOG << "sendGetUserGroupChats" << "opaque:" << QString::number(opaqueData, 16);
    // The empty function adds no fields, so the body is the opaque alone. The request needs no
    // user id, as it is about the user who is logged in.
    writePacket(chatRequestPacket(0x0B16, opaqueData, [](QDataStream&) {}));
}

void FrontendConnection::sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId,
                                                          quint64 knownHashOfMembers, quint64 knownHashOfSmallAvatar,
                                                          quint64 knownHashOfChatName)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackCheckAndGetChatInfoIfChangedResult))
        return;
    CHAT_REQUEST_LOG << "FrontendConnection::sendCheckAndGetChatInfoIfChanged" << "opaque:"
                     << QString::number(opaqueData, 16) << "groupId:" << groupId << "hashes:" << knownHashOfMembers
                     << knownHashOfSmallAvatar << knownHashOfChatName;
    // Four 64-bit fields follow the opaque, which makes a body of 40 bytes. All four have the same
    // type, so two swapped hashes would still compile and give a packet of the right length. The
    // hashes are logged unsigned but streamed signed, with the same bits.
    writePacket(chatRequestPacket(0x0B33, opaqueData, [&](QDataStream& s) {
        s << qint64(groupId) << qint64(knownHashOfMembers) << qint64(knownHashOfSmallAvatar)
          << qint64(knownHashOfChatName);
    }));
}

void FrontendConnection::sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetChatInfoByChatIdResult))
        return;
    CHAT_REQUEST_LOG << "sendGetChatInfoByChatId" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0B2B, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url)
{
    // Looking a chat up by its address has its own timeout, chatByLink, while
    // sendGetLinkedChatInfoByUrl waits for the ordinary command timeout. The two methods otherwise
    // differ only in command and result signal.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.chatByLink, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetChatInfoByChatUrlResult))
        return;
    CHAT_REQUEST_LOG << "sendGetChatInfoByChatUrl" << QString::number(opaqueData, 16) << QString::fromUtf8(url);
    // The address is sent as the raw bytes received. Decoding it from UTF-8 is done for the log
    // alone, so bytes that are not valid UTF-8 look altered there but not in the packet.
    writePacket(chatRequestPacket(0x0B57, opaqueData, [&](QDataStream& s) { s << url; }));
}

void FrontendConnection::sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetLinkedChatInfoByUrlResult))
        return;
    CHAT_REQUEST_LOG << "sendGetLinkedChatInfoByUrl" << QString::number(opaqueData, 16) << QString::fromUtf8(url);
    writePacket(chatRequestPacket(0x0B2D, opaqueData, [&](QDataStream& s) { s << url; }));
}

void FrontendConnection::sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url)
{
    // Besides the result signal, startRequest gets an object that FrontChatPartResults makes for
    // this connection. The member, avatar and certificate requests do the same, each with its own
    // function, so signal and object have to be changed as a pair.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.chatInfo, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetChatCommentsInfoResult,
                      FrontChatPartResults::chatCommentsInfo(this)))
        return;
    CHAT_REQUEST_LOG << "sendGetChatCommentsInfoByUrl" << QString::number(opaqueData, 16) << QString::fromUtf8(url);
    writePacket(chatRequestPacket(0x0B2F, opaqueData, [&](QDataStream& s) { s << url; }));
}

void FrontendConnection::sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId, quint64 knownCertificatesHash)
{
    // The caller passes a hash of the certificates it already holds, which lets the answer depend
    // on what is known. This method only forwards the value and does not compute or check it.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.chatInfo, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetChatMembersInfoV2Result,
                      FrontChatPartResults::chatMembersInfoV2(this)))
        return;
    CHAT_REQUEST_LOG << "sendGetChatMembersInfoV2" << QString::number(opaqueData, 16) << chatId
                     << knownCertificatesHash;
    writePacket(chatRequestPacket(0x0A20, opaqueData,
                                  [&](QDataStream& s) { s << qint64(chatId) << qint64(knownCertificatesHash); }));
}

void FrontendConnection::sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId)
{
    // Only the group id is sent, with no hash of an avatar already held, so the request itself
    // cannot say that the caller has the picture. It uses the chatInfo timeout in place of the
    // command one.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.chatInfo, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetGroupAvatarV2Result,
                      FrontChatPartResults::groupAvatarV2(this)))
        return;
    CHAT_REQUEST_LOG << "sendGetGroupAvatarV2" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0B0D, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendUpdateGroupName(quint64 opaqueData, qint64 groupId, const QByteArray& groupName)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackUpdateGroupChatNameResult))
        return;
    CHAT_REQUEST_LOG << "sendUpdateGroupName" << QString::number(opaqueData, 16) << groupId
                     << QString::fromUtf8(groupName);
    // The name travels as the bytes given, with their length in front, and no limit or encoding
    // check is made here. An empty name is sent like any other.
    writePacket(chatRequestPacket(0x0B10, opaqueData, [&](QDataStream& s) { s << qint64(groupId) << groupName; }));
}

void FrontendConnection::sendUpdateGroupChatMembers(
    quint64 opaqueData, qint64 groupId, const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
    const QList<QByteArray>& membersToRemove)
{
    // Changing members has a timeout of its own, memberUpdate, because one request can hold many
    // additions and removals. sendAddNewGroupChatUserV2 and sendDeleteGroupChatUser handle one
    // user and keep the command timeout.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.memberUpdate, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackUpdateGroupChatMembersResult))
        return;
    // Only the sizes of the lists are logged, which keeps login hashes and descriptions out of the
    // log and the line short for large groups.
    CHAT_REQUEST_LOG << "sendUpdateGroupChatMembers" << QString::number(opaqueData, 16) << groupId
                     << "add:" << membersToAddWithDescription.size() << "remove:" << membersToRemove.size();
    // Additions are written first and removals second, and both lists are written even when empty.
    // Nothing in the packet says which list is present, so leaving one out would make the reader
    // take the other in its place.
    writePacket(chatRequestPacket(0x0B05, opaqueData, [&](QDataStream& s) {
        s << qint64(groupId);
        FrontChatLists::writeMembers(s, membersToAddWithDescription);
        FrontChatLists::writeHashes(s, membersToRemove);
    }));
}

void FrontendConnection::sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId, const QByteArray& newUser,
                                                   const QByteArray& newUserDescription)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackAddNewGroupChatUserResult))
        return;
    CHAT_REQUEST_LOG << "sendAddNewGroupChatUserV2" << QString::number(opaqueData, 16) << groupId << newUser.toHex();
    // The description goes into the packet but is not part of the log line, which shows only the
    // user's hash in hexadecimal.
    writePacket(chatRequestPacket(0x0B1C, opaqueData,
                                  [&](QDataStream& s) { s << qint64(groupId) << newUser << newUserDescription; }));
}

void FrontendConnection::sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId, const QByteArray& deletedUser)
{
    // The result comes back through callbackExcludeGroupChatUserResult, so a search for the word
    // delete does not find the signal that belongs to this request.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackExcludeGroupChatUserResult))
        return;
    CHAT_REQUEST_LOG << "sendDeleteGroupChatUser" << QString::number(opaqueData, 16) << groupId
                     << deletedUser.toHex();
    writePacket(chatRequestPacket(0x0B03, opaqueData, [&](QDataStream& s) { s << qint64(groupId) << deletedUser; }));
}

void FrontendConnection::sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user, bool set)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSetGroupChatAdminResult))
        return;
    CHAT_REQUEST_LOG << "sendSetGroupChatAdmin" << QString::number(opaqueData, 16) << groupId << user.toHex() << set;
    // One command covers both directions: the flag is streamed as a single byte, 1 to set and 0 to
    // clear. Both outcomes arrive through the same signal, so the caller must remember by the
    // opaque which one it asked for.
    writePacket(chatRequestPacket(0x0B18, opaqueData, [&](QDataStream& s) { s << qint64(groupId) << user << set; }));
}

void FrontendConnection::sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSetGroupChatMuteResult))
        return;
    CHAT_REQUEST_LOG << "sendSetGroupChatMute" << QString::number(opaqueData, 16) << groupId << mute;
    // Muting and unmuting share this command too, with the flag as the last byte. The body is 17
    // bytes: eight for the opaque, eight for the group id and one for the flag.
    writePacket(chatRequestPacket(0x0B17, opaqueData, [&](QDataStream& s) { s << qint64(groupId) << mute; }));
}

void FrontendConnection::sendUnsubscribeGroupChat(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackUnsubscribeGroupChatResult))
        return;
    CHAT_REQUEST_LOG << "sendUnsubscribeGroupChat" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0B07, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendCloseGroupChat(quint64 opaqueData, qint64 serverGroupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackCloseGroupChatResult))
        return;
    CHAT_REQUEST_LOG << "sendCloseGroupChat" << QString::number(opaqueData, 16) << serverGroupId;
    // Closing, deleting and deleting for all send the same body, an opaque and a group id, and are
    // told apart by the command alone. A wrong code here would still be a well-formed packet
    // asking for a different action.
    writePacket(chatRequestPacket(0x0B04, opaqueData, [&](QDataStream& s) { s << qint64(serverGroupId); }));
}

void FrontendConnection::sendDeleteGroupChat(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackDeleteGroupChatResult))
        return;
    CHAT_REQUEST_LOG << "sendDeleteGroupChat" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0C0A, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

// Separate from sendDeleteGroupChat in both command and result signal, although the arguments are
// the same. A caller has to choose the method by scope, since no field of the packet expresses it.
void FrontendConnection::sendDeleteChatForAll(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackDeleteChatForAllResult))
        return;
    CHAT_REQUEST_LOG << "sendDeleteChatForAll" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0861, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackAcceptGroupChatInviteResult))
        return;
    CHAT_REQUEST_LOG << "sendAcceptGroupChatInvite" << QString::number(opaqueData, 16) << groupId;
    writePacket(chatRequestPacket(0x0B15, opaqueData, [&](QDataStream& s) { s << qint64(groupId); }));
}

void FrontendConnection::sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                                       quint64 hashOfKnownCertificates)
{
    // The certificates may come back in an answer handled by the FrontChatPartResults object given
    // here, so it accompanies the signal as in the member and avatar requests. Unlike those, this
    // one keeps the command timeout.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetGroupEncryptionCertsV4Result,
                      FrontChatPartResults::groupEncryptionCertsV4(this)))
        return;
    CHAT_REQUEST_LOG << "sendGetGroupEncryptionCertsV4" << QString::number(opaqueData, 16) << serverGroupId
                     << hashOfKnownCertificates;
    // The known hash is forwarded so that the answer can take account of what the caller holds. It
    // is cast for the stream only, and a hash with its top bit set keeps its eight bytes
    // unchanged.
    writePacket(chatRequestPacket(0x0B51, opaqueData, [&](QDataStream& s) {
        s << qint64(serverGroupId) << qint64(hashOfKnownCertificates);
    }));
}

void FrontendConnection::sendScreenshotTaken(quint64 opaqueData, qint64 groupId,
                                             const QByteArray& singleChatMateLoginHash)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackScreenshotTakenResult))
        return;
    CHAT_REQUEST_LOG << "sendScreenshotTaken" << QString::number(opaqueData, 16) << groupId
                     << singleChatMateLoginHash.toHex();
    // Both the group id and the login hash are always streamed, whichever of them the caller
    // means. The packet has no flag for the kind of chat, so the unused one must still be passed
    // in and cannot be skipped.
    writePacket(chatRequestPacket(0x0C0C, opaqueData,
                                  [&](QDataStream& s) { s << qint64(groupId) << singleChatMateLoginHash; }));
}

void FrontendConnection::sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetShortUrlToChatResult))
        return;
    CHAT_REQUEST_LOG << "sendGetShortUrlToChat" << QString::number(opaqueData, 16) << chatId;
    writePacket(chatRequestPacket(0x0B2C, opaqueData, [&](QDataStream& s) { s << qint64(chatId); }));
}

void FrontendConnection::sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key, const QByteArray& referrer,
                                        bool temporary)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackJoinToChatResult))
        return;
    // The key admits to the chat: it stays out of the log.
    CHAT_REQUEST_LOG << "sendJoinToChat" << QString::number(opaqueData, 16) << chatId << QString::fromUtf8(referrer)
                     << temporary;
    // The key lies between the chat id and the referrer and has the same type as the chat id, so
    // swapping the two would go unnoticed by the compiler. With a three-byte referrer the body is
    // 8 + 8 + 8 + 7 + 1 = 32 bytes, as a byte array has its four-byte length in front.
    writePacket(chatRequestPacket(0x0B2A, opaqueData, [&](QDataStream& s) {
        s << qint64(chatId) << qint64(key) << referrer << temporary;
    }));
}

void FrontendConnection::sendWhichUrl(quint64 opaqueData, const QByteArray& url, const QByteArray& normalizedUrl)
{
    // Checking a link waits for the linkCheck timeout, not for the command timeout that
    // sendGetPreviewForUrl uses.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.linkCheck, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackWhichUrlResult))
        return;
    CHAT_REQUEST_LOG << "sendWhichUrl" << QString::number(opaqueData, 16) << QString::fromUtf8(url)
                     << QString::fromUtf8(normalizedUrl);
    // Both forms are sent, first the address as given and then the normalised one. This method
    // does not derive one from the other, so the caller has to pass a matching pair.
    writePacket(chatRequestPacket(0x0B53, opaqueData, [&](QDataStream& s) { s << url << normalizedUrl; }));
}

void FrontendConnection::sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url, int timeout)
{
    // The local wait is timeouts_.command whatever the timeout parameter says. Raising the
    // parameter alone therefore does not make this side wait any longer for the preview.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetPreviewForUrlResult))
        return;
    CHAT_REQUEST_LOG << "sendGetPreviewForUrl" << QString::number(opaqueData, 16) << QString::fromUtf8(url)
                     << timeout;
    // The caller's timeout is only a field for the receiver of the packet, fixed at four bytes by
    // the cast and sent without a range check.
    writePacket(chatRequestPacket(0x0B52, opaqueData, [&](QDataStream& s) { s << url << qint32(timeout); }));
}

void FrontendConnection::sendDeleteMessages(quint64 opaqueData, const QList<DeletedMessage>& messages,
                                            bool deleteEverywhere)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackDeleteMessagesResult))
        return;
    CHAT_REQUEST_LOG << "sendDeleteMessages" << QString::number(opaqueData, 16) << messages.size()
                     << deleteEverywhere;
    // The flag comes before the count and applies to the whole list, so one request cannot mix
    // messages deleted everywhere with others. For two messages the fields are one flag byte, the
    // four-byte number 2 and then the two messages.
    writePacket(chatRequestPacket(0x0C09, opaqueData, [&](QDataStream& s) {
        // The count is cast to qint32 because the type of size() is not the same width in every Qt
        // version, and the field must stay four bytes. An empty list is still sent, with a count
        // of 0.
        s << deleteEverywhere << qint32(messages.size());
        for (const DeletedMessage& message : messages)
            s << message;
    }));
}

void FrontendConnection::sendMoveChatDeviceHorizons(quint64 opaqueData,
                                                    const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult))
        return;
    CHAT_REQUEST_LOG << "sendMoveChatDeviceHorizons" << "opaque:" << QString::number(opaqueData, 16);
    // The count must come first, as the items follow each other without a separator and the reader
    // needs to know where to stop. What each item contains is decided by the stream operator of
    // ChatFirstMessagesInfo, so a change there alters this packet too.
    writePacket(chatRequestPacket(0x0869, opaqueData, [&](QDataStream& s) {
        s << qint32(chatFirstMessagesInfos.size());
        for (const ChatFirstMessagesInfo& info : chatFirstMessagesInfos)
            s << info;
    }));
}

void FrontendConnection::sendSetChatsLastReadServiceMessageForDevice(
    quint64 opaqueData, const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice))
        return;
    // The text for the log is put together outside the macro, so this loop runs even when debug
    // output is off. Pairs (5, a) and (9, b) give the text 5:a 9:b.
    QStringList pointers;
    for (const auto& pointer : serviceMessageLastReadPointers)
        pointers << QString::number(pointer.first) + ":" + QString::fromUtf8(pointer.second);
    CHAT_REQUEST_LOG << "sendSetChatsLastReadServiceMessageForDevice" << "opaque:" << QString::number(opaqueData, 16)
                     << "readPtrs:" << pointers.join(QLatin1Char(' '));
    // Sends the same pairs as the log text but in binary: the count, then for each pair the 64-bit
    // chat id and the pointer bytes with their length. The order of the list is kept and repeated
    // chat ids are not merged.
    writePacket(chatRequestPacket(0x086B, opaqueData, [&](QDataStream& s) {
        s << qint32(serviceMessageLastReadPointers.size());
        for (const auto& pointer : serviceMessageLastReadPointers)
            s << qint64(pointer.first) << pointer.second;
    }));
}

void FrontendConnection::updateChatLastReadPtr(quint64 opaqueData, qint64 chatId, qint64 lastReadMessageId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult))
        return;
    // The log line gives the chat and message ids but not the opaque, so it has to be matched to
    // its result by these ids.
    CHAT_REQUEST_LOG << "updateChatLastReadPtr" << "chatId:" << chatId << "lastReadMessageId:" << lastReadMessageId;
    // The chat id goes before the message id, and both are 64-bit, so exchanged arguments would
    // not be noticed here. Whether the new position lies before or after the earlier one is not
    // checked either.
    writePacket(chatRequestPacket(0x0856, opaqueData,
                                  [&](QDataStream& s) { s << qint64(chatId) << qint64(lastReadMessageId); }));
}

void FrontendConnection::sendNonSecretChatMessage(quint64 opaqueData, const NonSecretChatMessage& message)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult))
        return;
    // Only the opaque is logged, so neither the text nor the addressee of the message ends up in
    // the log. Any field added to this line should keep to that.
    CHAT_REQUEST_LOG << "sendNonSecretChatMessage" << QString::number(opaqueData, 16);
    // The layout after the opaque is left to the stream operator of NonSecretChatMessage, which
    // makes that operator part of the packet format.
    writePacket(chatRequestPacket(0x0A15, opaqueData, [&](QDataStream& s) { s << message; }));
}

void FrontendConnection::getChatUnreadMessageCount(quint64 opaqueData, quint64 chatId)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult))
        return;
    CHAT_REQUEST_LOG << "getChatUnreadMessageCount" << QString::number(opaqueData, 16) << chatId;
    // The chat id is unsigned in this method and signed in the other chat requests. The cast
    // brings it to the common form without changing its bits, but a value with the top bit set
    // would be logged here as a large positive number.
    writePacket(chatRequestPacket(0x0857, opaqueData, [&](QDataStream& s) { s << qint64(chatId); }));
}

void FrontendConnection::getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time)
{
    // Borrows the contactCard timeout, so changing that value for contact cards also changes how
    // long this request waits.
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.contactCard, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackGetModifiedChatsInfoV4Result))
        return;
    CHAT_REQUEST_LOG << "getModifiedChatsInfoV4" << QString::number(opaqueData, 16) << time;
    // The time is written by the stream operator of QDateTime, whose format depends on the version
    // set on the stream. The number 1 after it is fixed and does not come from the caller, but it
    // is part of the body and has to stay.
    writePacket(chatRequestPacket(0x0863, opaqueData, [&](QDataStream& s) { s << time << qint32(1); }));
}

// --- tracked large requests -------------------------------------------------

void FrontendConnection::sendNewGroupChatV4(quint64 opaqueData, const QByteArray& groupChatName,
                                            const QByteArray& groupChatBigAvatar,
                                            const QByteArray& groupChatSmallAvatar,
                                            const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
                                            qint64 chatPropertiesBits, const QByteArray& creatorDescription)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackNewGroupChatV4Result))
        return;
    CHAT_REQUEST_LOG << "sendNewGroupChatV4" << "opaque:" << QString::number(opaqueData, 16) << "name:"
                     << QString::fromUtf8(groupChatName);
    // The payload holds the fields alone: the opaque is not streamed into it, as it is in
    // chatRequestPacket, but passed separately to sendPartialPacket. The members sit between the
    // avatars and the property bits, so the later fields have no fixed offset.
    const QByteArray payload = frontStreamBytes([&](QDataStream& s) {
        s << groupChatName << groupChatBigAvatar << groupChatSmallAvatar;
        FrontChatLists::writeMembers(s, groupChatMembersHashAndDescription);
        s << qint64(chatPropertiesBits) << creatorDescription;
    });
    // A payload that is not accepted will bring no answer, so the result is emitted here, with 0
    // in the last place because no chat was created. A directly connected slot then runs before
    // this method returns, so the caller must have its opaque recorded before it calls.
    if (!sendPartialPacket(opaqueData, 0x0B1A, payload))
        emit callbackNewGroupChatV4Result(opaqueData, LocalResultTooLarge, 0);
}

void FrontendConnection::sendCreateOrJoinNewGroupChat(quint64 opaqueData, const CreateOrJoinNewGroupChatData& data)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackCreateOrJoinNewGroupChatResult))
        return;
    // Logs three fields of the data and leaves out the rest, so whoever adds a field to the
    // structure must decide whether it belongs in the log.
    CHAT_REQUEST_LOG << "sendCreateOrJoinNewGroupChat" << QString::number(opaqueData, 16)
                     << QString::fromUtf8(data.parentUrl) << QString::fromUtf8(data.referrer) << data.temporary;
    // The structure is streamed as a whole, so its stream operator sets the order of the fields,
    // where sendNewGroupChatV4 spells the order out itself.
    const QByteArray payload = frontStreamBytes([&](QDataStream& s) { s << data; });
    // Same local answer as for a new group chat: the caller gets LocalResultTooLarge and a 0 under
    // its opaque, and need not wait for the timeout to learn of it.
    if (!sendPartialPacket(opaqueData, 0x0B32, payload))
        emit callbackCreateOrJoinNewGroupChatResult(opaqueData, LocalResultTooLarge, 0);
}

void FrontendConnection::sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId,
                                                 const QByteArray& groupChatBigAvatar,
                                                 const QByteArray& groupChatSmallAvatar)
{
    if (!startRequest(opaqueData, FrontStateRule::LoggedIn, timeouts_.command, chatRequestName(Q_FUNC_INFO),
                      &FrontendConnectionInterface::callbackUpdateGroupChatAvatarV2Result))
        return;
    // The avatars are logged by size only. The sizes are also what helps when the payload turns
    // out to be too large.
    CHAT_REQUEST_LOG << "sendUpdateGroupAvatarV2" << QString::number(opaqueData, 16) << groupId
                     << groupChatBigAvatar.size() << groupChatSmallAvatar.size();
    // The two pictures are separate byte arrays, each with its length in front, so an empty one
    // still takes up its place. Big comes before small here, as in sendNewGroupChatV4, and
    // swapping them would produce a valid payload with the wrong pictures.
    const QByteArray payload = frontStreamBytes(
        [&](QDataStream& s) { s << qint64(groupId) << groupChatBigAvatar << groupChatSmallAvatar; });
    // This signal has no third argument, as an update creates no new id. Otherwise the failure is
    // reported just as in the other large requests.
    if (!sendPartialPacket(opaqueData, 0x0B0B, payload))
        emit callbackUpdateGroupChatAvatarV2Result(opaqueData, LocalResultTooLarge);
}

// --- notices without an answer ----------------------------------------------

void FrontendConnection::sendActivityStatus(const QByteArray& receiverHash, quint16 status)
{
    // There is no startRequest to apply the login rule, so it is tested here, before the log line.
    // A notice dropped at this point is neither logged nor reported, which suits a passing status
    // that nobody waits for.
    if (state_ != LoggedIn)
        return;
    CHAT_REQUEST_LOG << "sendActivityStatus" << receiverHash.toHex() << status;
    FrontPacketWriter writer;
    writer.beginPacket(0x0828, 0);
    // The body starts with the status and not with an opaque, which is why chatRequestPacket
    // cannot be used here. The cast keeps the two bytes: a status of 40000 would be streamed as
    // -25536 with the same bits.
    writer.stream() << qint16(status) << receiverHash;
    writePacket(writer.finishPacket());
}

void FrontendConnection::sendGroupActivityStatus(const QList<QByteArray>& receiversHash, qint64 serverGroupId,
                                                 quint16 status)
{
    // Same rule as in sendActivityStatus: outside LoggedIn the notice disappears without a trace,
    // and the caller gets no signal about it.
    if (state_ != LoggedIn)
        return;
    CHAT_REQUEST_LOG << "sendGroupActivityStatus" << serverGroupId << receiversHash.size() << status;
    FrontPacketWriter writer;
    writer.beginPacket(0x0B08, 0);
    // The status stays in front, as in the notice to one user, and the group id is put between it
    // and the receivers.
    writer.stream() << qint16(status) << qint64(serverGroupId);
    // The list is written to the stream of the same writer, so it continues right after the group
    // id. It must be written before finishPacket, which closes the packet.
    FrontChatLists::writeHashes(writer.stream(), receiversHash);
    writePacket(writer.finishPacket());
}

#undef CHAT_REQUEST_LOG
