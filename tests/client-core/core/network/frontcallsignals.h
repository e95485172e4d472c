/*
 * Turns the call signals of a connection into lines of text, so that a test can compare a whole
 * run of signals with a list of strings. One call wires the connection to a receiver; from then on
 * an emitted signal builds a line from its own tag and its arguments, joined by colons, and hands
 * it to the caller's function. Opaques, result codes and error codes are written in hexadecimal,
 * ids and ports in decimal. The connections last until the connection object or the receiver is
 * destroyed.
 */
#pragma once

#include "core/network/frontendconnectioninterface.h"

#include <functional>

// The call family's signals as short texts, in order.
inline void recordFrontCallSignals(FrontendConnectionInterface* c, QObject* receiver,
                            const std::function<void(const QString&)>& note)
{
    using F = FrontendConnectionInterface;
    // The parameter is 64 bits wide so that ports and other narrower integers widen into it
    // without loss.
    const auto n = [](qint64 v) { return QString::number(v); };
    // Lower-case digits without prefix or padding: 0x4000001000000013 becomes "4000001000000013"
    // and 10 becomes "a". Expected texts must be written the same way.
    const auto h = [](quint64 v) { return QString::number(v, 16); };
    // Two digits per byte, so zero bytes and unprintable ones stay visible: the bytes 00 and FF
    // give "00ff".
    const auto x = [](const QByteArray& b) { return QString::fromLatin1(b.toHex()); };
    // A direct connection runs the lambda in the emitting thread before the emit returns, which
    // keeps the lines in emission order. The note function must therefore cope with being called
    // from the connection's thread.
    const Qt::ConnectionType d = Qt::DirectConnection;
    // The capture by value copies the note function and the helpers, because the lambdas outlive
    // this call. Whatever the note function itself refers to has to live as long as the
    // connections do.
    QObject::connect(c, &F::callbackStartCall, receiver, [=](const CallDefinitionParams& p) {
        note("start:" + h(p.opaqueData) + ":" + h(p.resultCode) + ":" + n(p.callId));
    }, d);
    QObject::connect(c, &F::callbackAcceptCall, receiver, [=](const CallDefinitionParams& p) {
        note("accept:" + h(p.opaqueData) + ":" + h(p.resultCode) + ":" + n(p.callId));
    }, d);
    QObject::connect(c, &F::callbackStartGroupCallResult, receiver, [=](quint64 o, quint64 r, qint64 group) {
        note("startGroup:" + h(o) + ":" + h(r) + ":" + n(group));
    }, d);
    QObject::connect(c, &F::callbackGroupCallActiveMembers, receiver,
                     [=](quint64 o, qint64 call, const QByteArrayList& hashes) {
                         // Opaque 0x10, call 7 and the hashes a and b give "members:10:7:a,b"; an
                         // empty list leaves the text ending in a colon.
                         note("members:" + h(o) + ":" + n(call) + ":" + QString::fromLatin1(hashes.join(',')));
                     }, d);
    QObject::connect(c, &F::callbackRequestGroupCallEncryptionKeyResult, receiver,
                     [=](qint64 call, const QByteArray& key, quint64 r) { note("key:" + n(call) + ":" + x(key) + ":" + h(r)); },
                     d);
    QObject::connect(c, &F::callbackGroupCallServerKeys, receiver, [=](const GroupCallServerKeysParams& p) {
        note("serverKeys:" + n(p.groupCallId) + ":" + h(p.resultCode) + ":" + p.host + ":" + n(p.port));
    }, d);
    QObject::connect(c, &F::callbackServerCallConfirm, receiver,
                     [=](qint64 call, quint64 r, qint64 device, const QHostAddress& address, quint16 port) {
                         // An IPv6 address brings colons of its own, so such a line can be
                         // compared whole but not split back into fields.
                         note("confirm:" + n(call) + ":" + h(r) + ":" + n(device) + ":" + address.toString() + ":" + n(port));
                     }, d);
    QObject::connect(c, &F::callbackCallError, receiver, [=](qint64 call, quint64 e) { note("error:" + n(call) + ":" + h(e)); }, d);
    QObject::connect(c, &F::callbackBreakCall, receiver, [=](qint64 call) { note("break:" + n(call)); }, d);
    QObject::connect(c, &F::callbackServerUdpPortCatchConfirm, receiver,
                     [=](quint16 port, qint64 key) { note("udp:" + n(port) + ":" + n(key)); }, d);
    QObject::connect(c, &F::callbackStartRinging, receiver, [=](qint64 call, const QByteArray& caller, qint64 device) {
        note("ringing:" + n(call) + ":" + QString::fromLatin1(caller) + ":" + n(device));
    }, d);
    QObject::connect(c, &F::callbackStopRinging, receiver, [=](qint64 call, qint64 reason) {
        note("stopRinging:" + n(call) + ":" + n(reason));
    }, d);
    QObject::connect(c, &F::callbackServerCall, receiver, [=](const ServerCallParams& p) {
        note("serverCall:" + n(p.callId) + ":" + n(p.oldCallId) + ":" + p.address1.toString() + ":" + p.address2.toString()
             + ":" + QString::fromLatin1(p.field13) + ":" + n(p.field14));
    }, d);
    QObject::connect(c, &F::callbackClientCallResult, receiver,
                     [=](qint64 call, quint64 r, const ClientCallResultParams& p) {
                         note("clientCall:" + n(call) + ":" + h(r) + ":" + p.address.toString() + ":" + n(p.field9));
                     }, d);
    QObject::connect(c, &F::callbackGroupCallMemberConnected, receiver,
                     [=](qint64 call, qint64 group, const QByteArray& hash) {
                         note("memberIn:" + n(call) + ":" + n(group) + ":" + QString::fromLatin1(hash));
                     }, d);
    QObject::connect(c, &F::callbackGroupCallMemberDisconnected, receiver,
                     [=](qint64 call, qint64 group, const QByteArray& hash) {
                         note("memberOut:" + n(call) + ":" + n(group) + ":" + QString::fromLatin1(hash));
                     }, d);
    QObject::connect(c, &F::callbackGroupCallNotify, receiver,
                     [=](qint64 call, qint64 group, const QByteArray& hash, const QDateTime&) {
                         // The date is left out of the text, so an expected line does not depend
                         // on the time.
                         note("groupCall:" + n(call) + ":" + n(group) + ":" + QString::fromLatin1(hash));
                     }, d);
    QObject::connect(c, &F::callbackGroupCallInitiatorNotify, receiver,
                     [=](qint64 call, qint64 group, const QDateTime&) { note("initiator:" + n(call) + ":" + n(group)); },
                     d);
    QObject::connect(c, &F::callbackGroupCallEndNotify, receiver,
                     [=](qint64 call, qint64 group) { note("groupEnd:" + n(call) + ":" + n(group)); }, d);
    QObject::connect(c, &F::callbackGetGroupCallEncryptionKey, receiver,
                     [=](qint64 call, const QByteArray& hash, qint64 device, const QByteArray& pem) {
                         // The last field goes in unchanged, with any line breaks it holds.
                         note("keyRequest:" + n(call) + ":" + QString::fromLatin1(hash) + ":" + n(device) + ":"
                              + QString::fromLatin1(pem));
                     }, d);
}

