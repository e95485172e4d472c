/*
 * Maps the identifier text of a service message to a small integer code through one constant hash,
 * which every file including this header shares. Versions of one message are separate entries with
 * codes of their own: "editmessage" is 10 and "editmessage.v2" is 33. The identifiers are compared
 * as spelled here, so changing a letter of an entry, even in a word that looks misspelled, makes
 * the received message unknown.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace CoreApi {

// Type codes of service messages by their type identifier. Identifiers are
// wire values matched exactly: a version suffix is part of the identifier.
// Codes run from 1 to 33 without 30; 0 stands for an unknown identifier.
inline const QHash<QString, qint32> serviceMessageTypeCodes = {
    {QStringLiteral("com.zorvek.service.profileupdated.v2"), 1},
    {QStringLiteral("com.zorvek.service.contactlist.updated.v1"), 2},
    {QStringLiteral("com.zorvek.service.contactlist.imported.v1"), 3},
    {QStringLiteral("com.zorvek.service.sync.contacts"), 4},
    {QStringLiteral("com.zorvek.service.screenshot.taken"), 5},
    {QStringLiteral("com.zorvek.service.chat.messagesdeleted"), 6},
    {QStringLiteral("com.zorvek.service.chat.messagesdeleted.v2"), 7},
    {QStringLiteral("com.zorvek.service.chat.signlechatmessagesdeleted.v1"), 8},
    {QStringLiteral("com.zorvek.service.user.joined.messenger"), 9},
    {QStringLiteral("com.zorvek.service.editmessage"), 10},
    {QStringLiteral("com.zorvek.service.newdeviceauthorized"), 11},
    {QStringLiteral("com.zorvek.service.groupchat.created.v4"), 12},
    {QStringLiteral("com.zorvek.service.groupchat.useradded.v2"), 13},
    {QStringLiteral("com.zorvek.service.groupchat.userexcluded.v2"), 14},
    {QStringLiteral("com.zorvek.service.groupchat.youareadded.v3"), 15},
    {QStringLiteral("com.zorvek.service.groupchat.youareexcluded.v2"), 16},
    {QStringLiteral("com.zorvek.service.groupchat.accepted"), 17},
    {QStringLiteral("com.zorvek.service.groupchat.userexit.v2"), 18},
    {QStringLiteral("com.zorvek.service.groupchat.admin.assigned"), 19},
    {QStringLiteral("com.zorvek.service.groupchat.admin.unassigned"), 20},
    {QStringLiteral("com.zorvek.service.groupchat.closed.v2"), 21},
    {QStringLiteral("com.zorvek.service.groupchat.deleted"), 22},
    {QStringLiteral("com.zorvek.service.groupchat.deletedbyadmin"), 23},
    {QStringLiteral("com.zorvek.service.groupchat.mutechanged"), 24},
    {QStringLiteral("com.zorvek.service.groupchat.namechanged.v2"), 25},
    {QStringLiteral("com.zorvek.service.groupchat.avatarchanged.v2"), 26},
    {QStringLiteral("com.zorvek.service.missedcall"), 27},
    {QStringLiteral("com.zorvek.service.conferencecall.started"), 28},
    {QStringLiteral("com.zorvek.service.groupchat.callended"), 29},
    {QStringLiteral("com.zorvek.service.groupchat.joined"), 31},
    {QStringLiteral("com.zorvek.service.import.contacts.from.addressbook"), 32},
    {QStringLiteral("com.zorvek.service.editmessage.v2"), 33},
};

// The type code of a received identifier (UTF-8); 0 when it is not known.
inline qint32 serviceMessageTypeCode(const QByteArray& identifier)
{
    // The whole identifier has to match, including case; there is no fallback to another version.
    // The one ending in "groupchat.created.v4" gives 12, while the same text ending in "v3" gives
    // 0, as does an empty identifier. No entry uses 0, so a caller can tell an unknown identifier
    // from every listed one. The lookup only reads the hash and adds nothing to it for an unknown
    // identifier.
    return serviceMessageTypeCodes.value(QString::fromUtf8(identifier), 0);
}

}  // namespace CoreApi
