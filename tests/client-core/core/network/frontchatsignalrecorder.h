/*
 * Turns the chat signals of a connection into one-line texts and hands each to the caller's note
 * function, so that a test can compare plain strings instead of typed arguments. A few small
 * lambdas build the handlers for signals that share a signature; signals with their own arguments
 * get a handler in place. Handlers run on the thread that emits, so note must be callable from
 * there. They stay connected until the connection or the receiver is destroyed.
 */
#pragma once

#include "core/network/frontendconnection.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Every chat and group-chat signal of a connection as a short text: the
// signal's name, the opaque and the result in hexadecimal, then the main
// values, separated by ':'.
inline void frontRecordChatSignals(FrontendConnection* c, QObject* receiver,
                                   const std::function<void(const QString&)>& note)
{
    using F = FrontendConnectionInterface;
    // Lower-case digits without a prefix: 255 gives "ff" and 0 gives "0". Ids, counts and flags
    // are written in decimal instead, so a test must not mix the two forms.
    const auto hex = [](quint64 v) { return QString::number(v, 16); };
    // Returns a handler for signals that carry only an opaque and a result. The handler outlives
    // this function, so it holds its own copies of note and hex. The name is kept as a bare
    // pointer and must therefore be a string literal or something else that lives as long as the
    // connection. For example, plain("close") called with 26 and 0 notes "close:1a:0".
    const auto plain = [note, hex](const char* name) {
        return [note, hex, name](quint64 o, quint64 r) { note(QString(name) + ":" + hex(o) + ":" + hex(r)); };
    };
    // The same with a chat id at the end, in decimal and signed: withId("accept") called with 26,
    // 0 and 12 notes "accept:1a:0:12".
    const auto withId = [note, hex](const char* name) {
        return [note, hex, name](quint64 o, quint64 r, qint64 id) {
            note(QString(name) + ":" + hex(o) + ":" + hex(r) + ":" + QString::number(id));
        };
    };
    // Members are joined by ',' and their fields by '/', in the order login hash, role, accepted,
    // muted, description. A member "h" with role 3, accepted 1, muted 0 and description "d" gives
    // "h/3/1/0/d". An empty list gives an empty text, so the fields after it keep their places.
    const auto members = [](const QList<GroupChatMemberInfo>& list) {
        QStringList texts;
        for (const GroupChatMemberInfo& m : list)
            texts << QString::fromUtf8(m.loginHash) + "/" + QString::number(m.role) + "/" + QString::number(m.accepted)
                         + "/" + QString::number(m.muted) + "/" + QString::fromUtf8(m.description);
        return texts.join(',');
    };
    // A direct connection runs the handler inside the emit. The texts then follow the order of
    // emission, and a test that feeds packets by a plain call finds them recorded when that call
    // returns, without an event loop.
    const auto dc = Qt::DirectConnection;
    // Tests match on these names. Some begin alike, such as "members" here and "membersInfo"
    // below, so a search by prefix needs the ':' after the name to tell them apart.
    QObject::connect(c, &F::callbackDeleteChatForAllResult, receiver, plain("deleteForAll"), dc);
    QObject::connect(c, &F::callbackExcludeGroupChatUserResult, receiver, plain("exclude"), dc);
    QObject::connect(c, &F::callbackCloseGroupChatResult, receiver, plain("close"), dc);
    QObject::connect(c, &F::callbackUpdateGroupChatMembersResult, receiver, plain("members"), dc);
    QObject::connect(c, &F::callbackUnsubscribeGroupChatResult, receiver, plain("unsubscribe"), dc);
    QObject::connect(c, &F::callbackUpdateGroupChatAvatarV2Result, receiver, plain("avatar"), dc);
    QObject::connect(c, &F::callbackUpdateGroupChatNameResult, receiver, plain("name"), dc);
    QObject::connect(c, &F::callbackSetGroupChatMuteResult, receiver, plain("mute"), dc);
    QObject::connect(c, &F::callbackSetGroupChatAdminResult, receiver, plain("admin"), dc);
    QObject::connect(c, &F::callbackAddNewGroupChatUserResult, receiver, plain("addUser"), dc);
    QObject::connect(c, &F::callbackJoinToChatResult, receiver, plain("join"), dc);
    QObject::connect(c, &F::callbackDeleteGroupChatResult, receiver, plain("deleteChat"), dc);
    QObject::connect(c, &F::callbackScreenshotTakenResult, receiver, plain("screenshot"), dc);
    QObject::connect(c, &F::callbackAcceptGroupChatInviteResult, receiver, withId("accept"), dc);
    QObject::connect(c, &F::callbackNewGroupChatV4Result, receiver, withId("newGroup"), dc);
    QObject::connect(c, &F::callbackCreateOrJoinNewGroupChatResult, receiver, withId("createOrJoin"), dc);
    QObject::connect(c, &F::callbackGetUserGroupChatsResult, receiver,
                     [note, hex](quint64 o, quint64 r, const QList<quint64>& ids) {
                         // Ids 7 and 9 give "7,9". With no ids the text ends in a bare ':', which
                         // still shows that the signal came.
                         QStringList texts;
                         for (quint64 id : ids)
                             texts << QString::number(id);
                         note("userGroups:" + hex(o) + ":" + hex(r) + ":" + texts.join(','));
                     },
                     dc);
    // Values are not escaped, and the ISO time contains ':' itself, so compare the whole text
    // rather than splitting it at the colons. An invalid date leaves its field empty.
    QObject::connect(c, &F::callbackGetGroupChatV4Result, receiver,
                     [note, hex, members](quint64 o, quint64 r, qint64 id, const GetGroupChatResultParamsV4& p) {
                         note("groupV4:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::fromUtf8(p.chatName) + ":" + QString::fromUtf8(p.image) + ":"
                              + members(p.members) + ":" + p.date.toString(Qt::ISODateWithMs) + ":"
                              + hex(quint64(p.properties)));
                     },
                     dc);
    // Two signals deliver the same ChatInfoParams, so they share this handler and differ only in
    // name. The order is id, name, image, members, date, properties, parent URL, referrer.
    const auto chatInfo = [note, hex, members](const char* name) {
        return [note, hex, members, name](quint64 o, quint64 r, qint64 id, const ChatInfoParams& p) {
            note(QString(name) + ":" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":" + p.chatName + ":"
                 + QString::fromUtf8(p.image) + ":" + members(p.members) + ":" + p.date.toString(Qt::ISODateWithMs)
                 + ":" + hex(quint64(p.properties)) + ":" + QString::fromUtf8(p.parentUrl) + ":"
                 + QString::fromUtf8(p.referrer));
        };
    };
    QObject::connect(c, &F::callbackGetChatInfoByChatIdResult, receiver, chatInfo("infoById"), dc);
    QObject::connect(c, &F::callbackGetLinkedChatInfoByUrlResult, receiver, chatInfo("linkedInfo"), dc);
    // Here the image comes before the name, the reverse of the two chat info forms above, and the
    // opaque and result are followed by the presence byte rather than a chat id. That byte is
    // promoted to an integer, so 15 is written as "15" and not as a character.
    QObject::connect(c, &F::callbackCheckAndGetChatInfoIfChangedResult, receiver,
                     [note, hex, members](quint64 o, quint64 r, uchar presence,
                                          const CheckAndGetChatInfoIfChangedResultParams& p) {
                         note("changed:" + hex(o) + ":" + hex(r) + ":" + QString::number(presence) + ":"
                              + QString::fromUtf8(p.image) + ":" + QString::fromUtf8(p.chatName) + ":"
                              + members(p.members) + ":" + QString::number(p.closed));
                     },
                     dc);
    QObject::connect(c, &F::callbackGetShortUrlToChatResult, receiver,
                     [note, hex](quint64 o, quint64 r, qint64 id, const QByteArray& url) {
                         note("shortUrl:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::fromUtf8(url));
                     },
                     dc);
    QObject::connect(c, &F::callbackNewSingleChatResult, receiver,
                     [note, hex](quint64 o, quint64 r, qint64 id, qint64 horizon, const QByteArray& service) {
                         note("single:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::number(horizon) + ":" + QString::fromUtf8(service));
                     },
                     dc);
    // The data may be any bytes, so it is recorded as two hexadecimal digits per byte, which no
    // text decoding can alter: the bytes 0A FF become "0aff".
    QObject::connect(c, &F::callbackGetPreviewForUrlResult, receiver,
                     [note, hex](quint64 o, quint64 r, const QByteArray& data) {
                         note("preview:" + hex(o) + ":" + hex(r) + ":" + QString::fromLatin1(data.toHex()));
                     },
                     dc);
    QObject::connect(c, &F::callbackWhichUrlResult, receiver,
                     [note, hex](quint64 o, quint64 r, int type, const QByteArray& url) {
                         note("whichUrl:" + hex(o) + ":" + hex(r) + ":" + QString::number(type) + ":"
                              + QString::fromUtf8(url));
                     },
                     dc);
    QObject::connect(c, &F::callbackGetChatInfoByChatUrlResult, receiver,
                     [note, hex](quint64 o, quint64 r, const QByteArray& url, const QByteArray& title,
                                 const QByteArray& avatar) {
                         note("infoByUrl:" + hex(o) + ":" + hex(r) + ":" + QString::fromUtf8(url) + ":"
                              + QString::fromUtf8(title) + ":" + QString::fromUtf8(avatar));
                     },
                     dc);
    // The certificates are joined as bytes and decoded once; match is written as 1 or 0.
    QObject::connect(c, &F::callbackGetChatMembersInfoV2Result, receiver,
                     [note, hex](quint64 o, quint64 r, const QByteArrayList& certs, bool match) {
                         note("membersInfo:" + hex(o) + ":" + hex(r) + ":" + QString::fromUtf8(certs.join(',')) + ":"
                              + QString::number(match));
                     },
                     dc);
    QObject::connect(c, &F::callbackGetGroupAvatarV2Result, receiver,
                     [note, hex](quint64 o, quint64 r, qint64 id, const QByteArray& avatar) {
                         note("groupAvatar:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::fromUtf8(avatar));
                     },
                     dc);
    QObject::connect(c, &F::callbackGetChatCommentsInfoResult, receiver,
                     [note, hex](quint64 o, quint64 r, qint64 id, const ChatCommentsInfoParams& p) {
                         // Each pair becomes "first=second". The count before the pairs is the one
                         // the signal reports, not the length of this list, so a test can see the
                         // two differ.
                         QStringList pairs;
                         for (const auto& pair : p.lastComments)
                             pairs << QString::fromUtf8(pair.first) + "=" + QString::fromUtf8(pair.second);
                         note("comments:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::number(p.commentsCount) + ":" + pairs.join(','));
                     },
                     dc);
    // The last field is the number in find, in decimal.
    QObject::connect(c, &F::callbackGetGroupEncryptionCertsV4Result, receiver,
                     [note, hex](quint64 o, quint64 r, qint64 id, const QByteArrayList& certs, uchar find) {
                         note("groupCerts:" + hex(o) + ":" + hex(r) + ":" + QString::number(id) + ":"
                              + QString::fromUtf8(certs.join(',')) + ":" + QString::number(find));
                     },
                     dc);
    // The only handler here without an opaque or a result: the login hash follows the name
    // directly, then the group and the status in decimal.
    QObject::connect(c, &F::callbackGroupChatActivityStatusChanged, receiver,
                     [note](const QByteArray& hash, qint64 group, ushort status) {
                         note("groupActivity:" + QString::fromUtf8(hash) + ":" + QString::number(group) + ":"
                              + QString::number(status));
                     },
                     dc);
}
