/*
 * Turns the contact signals of a connection into one-line texts that a test can compare as
 * strings. The single function connects lambdas to the connection and hands each finished text to
 * the caller's note function. Two small factories serve the signals that carry only an opaque and
 * a result, or those plus one byte array; signals with lists or other values get a lambda of their
 * own.
 */
#pragma once

#include "core/network/frontendconnectioninterface.h"

#include <QStringList>

#include <functional>

// Every signal of the contact family of a connection as a short text:
// "name:opaque:result" in hexadecimal, then the decoded values.
inline void recordFrontContactSignals(FrontendConnectionInterface* c, QObject* receiver,
                                      const std::function<void(const QString&)>& note)
{
    using F = FrontendConnectionInterface;
    const auto hex = [](quint64 v) { return QString::number(v, 16); };
    // The returned lambda outlives this function, so it holds copies of note and hex. The name is
    // kept as a bare pointer and has to be a string literal or something equally long-lived.
    const auto two = [note, hex](const char* name) {
        return [note, hex, name](quint64 o, quint64 r) { note(QString(name) + ":" + hex(o) + ":" + hex(r)); };
    };
    const auto bytes = [note, hex](const char* name) {
        return [note, hex, name](quint64 o, quint64 r, const QByteArray& data) {
            note(QString(name) + ":" + hex(o) + ":" + hex(r) + ":" + QString::fromLatin1(data.toHex()));
        };
    };
    // Direct connections run note in the thread that emits the signal, at the moment of the emit.
    // The texts therefore keep the order of the signals, and note must cope with being called from
    // that thread.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    QObject::connect(c, &F::callbackAddContactToBlockListResult, receiver, two("blockAdd"), direct);
    QObject::connect(c, &F::callbackRemoveContactFromBlockListResult, receiver, two("blockRemove"), direct);
    QObject::connect(c, &F::callbackSetUserVCardV2Result, receiver, two("publish"), direct);
    QObject::connect(c, &F::callbackAddToContactListResult, receiver, two("add"), direct);
    QObject::connect(c, &F::callbackRemoveFromContactListResult, receiver, two("remove"), direct);
    QObject::connect(c, &F::callbackSaveContactVCardResult, receiver, two("save"), direct);
    QObject::connect(c, &F::callbackGetUserVCardResult, receiver, bytes("userVCard"), direct);
    QObject::connect(c, &F::callbackGetUserAvatarResult, receiver, bytes("userAvatar"), direct);
    QObject::connect(c, &F::callbackGetContactVCardResult, receiver, bytes("contactVCard"), direct);
    QObject::connect(c, &F::callbackGetContactAvatarResult, receiver, bytes("contactAvatar"), direct);
    QObject::connect(
        c, &F::callbackBlockedContactsListReceived, receiver,
        [note, hex](quint64 o, quint64 r, const QByteArrayList& list) {
            QStringList items;
            for (const QByteArray& item : list)
                items << QString::fromLatin1(item);
            // An empty list leaves nothing after the last colon: opaque 0x10 with result 0 gives
            // "blocked:10:0:".
            note("blocked:" + hex(o) + ":" + hex(r) + ":" + items.join(','));
        },
        direct);
    QObject::connect(
        c, &F::callbackGetContactListResult, receiver,
        [note, hex](quint64 o, quint64 r, const QList<ContactListRecord>& list) {
            QStringList items;
            // Value and flags are decimal, unlike the opaque and the result: hash "ab", value 10
            // and flags 3 give "ab/10/3".
            for (const ContactListRecord& record : list)
                items << QString::fromLatin1(record.loginHash) + "/" + QString::number(record.value) + "/"
                             + QString::number(record.flags);
            note("contacts:" + hex(o) + ":" + hex(r) + ":" + items.join(','));
        },
        direct);
    QObject::connect(
        c, &F::callbackImportContactsResult, receiver,
        [note, hex](quint64 o, quint64 r, qint64 session, qint8 part, qint64 imported, qint64 potential) {
            note("import:" + hex(o) + ":" + hex(r) + ":" + QString::number(session) + ":" + QString::number(part)
                 + ":" + QString::number(imported) + ":" + QString::number(potential));
        },
        direct);
    // This signal has neither opaque nor result, so its text is just the sender and the decimal
    // status.
    QObject::connect(
        c, &F::callbackContactActivityStatusChanged, receiver,
        [note](const QByteArray& sender, ushort status) {
            note("activity:" + QString::fromLatin1(sender) + ":" + QString::number(status));
        },
        direct);
}
