/*
 * Builds one body for each of a set of command codes, so that a test can send it intact and then
 * mutate it. Nearly every body starts with a shared head, the caller's opaque and a zero, and then
 * adds its own fields in wire order. The flag openEnded tells the test whether bytes added at the
 * end must silence the packet.
 */
#pragma once

#include "peers/frontpeerchatbytes.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

#include <QList>

// Well-formed bodies of the chat family's codes, written from the protocol's
// layout, for the robustness test of the command table.
struct FrontChatSample
{
    quint16 command;
    QByteArray body;
    bool openEnded;  // the handler reads nothing after its last field
};

inline QList<FrontChatSample> frontChatSampleBodies(quint64 opaque)
{
    using B = FrontPeerMessageBytes;
    // The fuzz test registers a request under its opaque before it feeds a packet, so a head with
    // another value would answer nothing pending.
    const QByteArray head = B().i64(qint64(opaque)).i64(0).data();
    const QList<FrontPeerChatBytes::Member> members = {{"hash-a", 3, "desc"}, {"hash-b", 4, ""}};
    QList<FrontChatSample> samples;
    // These codes carry the head alone, so a single byte more or less makes the body malformed.
    for (quint16 command : {0x8861, 0x8B03, 0x8B04, 0x8B07, 0x8B0B, 0x8B10, 0x8B17, 0x8B18, 0x8B1C, 0x8B2A, 0x8C0A,
                            0x8C0C})
        samples.append({command, head, false});
    samples.append({0x8B05, head + B().i64(1).data(), false});
    samples.append({0x8B15, head + B().i64(1).data(), false});
    // The 2 is followed by exactly two values; change them together.
    samples.append({0x8B16, head + B().i32(2).i64(1).i64(2).data(), false});
    samples.append({0x8B1A, head + B().i64(3).data(), false});
    samples.append({0x8B32, head + B().i64(3).data(), false});
    samples.append({0x8B2C, head + B().i64(3).bytes("https://z.example/j").data(), false});
    samples.append({0x8B2E, head + B().i64(3).i64(4).bytes("svc").data(), false});
    // The one open-ended sample: bytes appended to it may still emit a signal.
    samples.append({0x8B52, head, true});
    samples.append({0x8B53, head + B().i32(2).bytes("zorvek://c").data(), false});
    samples.append({0x8B57, head + B().i64(1).bytes("u").bytes("t").bytes("a").i64(2).utcDateTime(2460263, 1).data(),
                    false});
    samples.append({0x8B1B,
                    head + B().i64(5).raw(FrontPeerChatBytes::groupChatV4("n", "i", members, 2460263, 1, 0x800)).data(),
                    false});
    const QByteArray info = FrontPeerChatBytes::chatInfo("n", "i", members, 2460263, 1, 2, "p", "r");
    samples.append({0x8B2B, head + B().i64(5).raw(info).data(), false});
    samples.append({0x8B2D, head + B().i64(5).raw(info).data(), false});
    samples.append({0x8B33,
                    head + B().i8(15).bytes("i").bytes("n").raw(FrontPeerChatBytes::memberList(members)).data(), false});
    // The last two bodies have no head, so they hold no opaque to match a request by.
    samples.append({0x0B09, B().bytes("hash").i64(5).i16(1).data(), false});
    samples.append({0x0B54, B().i64(5).bytes("https://z.example/n").data(), false});
    return samples;
}
