/*
 * Builds sample bodies for the commands a server sends, each a command number, its bytes and a
 * flag. everyCommand() assembles the list group by group, using the byte builders of the other
 * peers and one shared opaque, kOpaque, outside the login results. partedPayloads() supplies the
 * bare payloads of the multi-part commands, which everyCommand() wraps in envelopes. The flag is
 * false except for 0x0816, both 0x8801 samples and whatever the chat samples bring with them.
 */
#include "peers/frontsamplebody.h"

#include "client-core/core/network/frontchatsamples.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeercallbytes.h"
#include "peers/frontpeercontactbytes.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

// Builds the list afresh on each call. A command can occur twice with different bodies, as 0x8801
// and 0x8B4B do, so a lookup that stops at the first match misses the other form.
QList<FrontSampleBody> FrontSampleBody::everyCommand()
{
    QList<FrontSampleBody> samples;
    samples.append({0x0814, FrontLoginResponder::nonceBody(QByteArray(32, 'n')), false});
    samples.append({0x0816, QByteArray("keep"), true});
    FrontLoginResponder::Answer success;
    success.serverTimeMs = 1700000000000;
    success.withOptionalData = true;
    success.optionalData = "opt";
    samples.append({0x8801, FrontLoginResponder::loginResultBody(FrontLoginResponder::LoginOpaque, success), true});
    // The second 0x8801 sample: only the result is set, the other fields keep their defaults, so
    // both a success and a refusal are covered.
    FrontLoginResponder::Answer refusal;
    refusal.result = 0x4000000500000020ull;
    samples.append({0x8801, FrontLoginResponder::loginResultBody(FrontLoginResponder::LoginOpaque, refusal), true});
    samples.append({0x88B8, FrontLoginResponder::continueResultBody(kOpaque, 0, 1), false});
    // These payloads are far below 65000 bytes, so a single envelope with part -1 is also what
    // envelopeBodies() would produce.
    for (const FrontSampleBody& parted : partedPayloads())
        samples.append({parted.command, FrontPeerPacket::envelopeBody(kOpaque, -1, parted.body), false});

    // Chat and group-chat results.
    for (const FrontChatSample& chat : frontChatSampleBodies(kOpaque))
        samples.append({chat.command, chat.body, chat.openEnded});

    // Message notifications and read pointers.
    const QByteArray message = FrontPeerMessageBytes()
                                   .i64(1)
                                   .i64(2)
                                   .utcDateTime(2460263, 1000)
                                   .bytes("data")
                                   .bytes("sender")
                                   .i64(3)
                                   .boolean(false)
                                   .bytes("service")
                                   .bytes(FrontPeerMessageBytes::optionalFileList({{"f", "https://u.example/f", 9}}))
                                   .data();
    // The same message goes out bare here and inside an envelope under 0x0860, so a change to its
    // fields affects both. Its Julian day matches serverTimeMs above: 1700000000000 ms are 19675
    // whole days, and 2440588 + 19675 = 2460263.
    samples.append({0x085B, message, false});
    samples.append({0x0860, FrontPeerPacket::envelopeBody(kOpaque, -1, message), false});
    samples.append({0x085C, FrontPeerMessageBytes().i64(1).bytes("reader").i64(2).data(), false});
    // Sixteen bytes, the opaque and a zero result, that open most of the results below. The cast
    // keeps the opaque's bits, as i64() takes a signed value.
    const QByteArray resultHead = FrontPeerMessageBytes().i64(qint64(kOpaque)).i64(0).data();
    for (quint16 command : {0x8856, 0x8869, 0x886B, 0x8A15, 0x8C09})
        samples.append({command, resultHead, false});
    samples.append({0x8857, resultHead + FrontPeerMessageBytes().i64(4).data(), false});
    // The 32-bit 2 counts the two 64-bit values after it; they must change together.
    samples.append({0x886A, resultHead + FrontPeerMessageBytes().i32(2).i64(5).i64(6).data(), false});
    FrontPeerMessageBytes::ChatInfo chat;
    // Only the id is set. maxReadMessageUserId stays a null array and is written as 0xFFFFFFFF,
    // which makes the record 96 bytes long; two of them with the list's 5 framing bytes give
    // bytes() a length of 197.
    chat.chatId = 7;
    const QByteArray v4 =
        FrontPeerMessageBytes().i64(0).bytes(FrontPeerMessageBytes::optionalChatInfoList({chat, chat})).data();
    samples.append({0x8863, FrontPeerPacket::envelopeBody(kOpaque, -1, v4), false});
    FrontPeerMessageBytes v6;
    v6.i64(0).i32(1).i64(1).i64(2).i32(3).boolean(true).boolean(false).i64(4).bytes("f").bytes("l").i64(5);
    v6.bytes("m").utcDateTime(2460263, 1000).boolean(false).bytes("s").i64(6);
    // The file list has another form than in the message above: a 32-bit count and records with a
    // length each, not 0x1C and a 16-bit count. The record takes 28 bytes, so the outer length is
    // 4 + 4 + 28 = 36.
    v6.bytes(FrontPeerMessageBytes().i32(1).bytes(FrontPeerMessageBytes::fileRecord({"f", "u", 1})).data());
    v6.i32(1).i32(2).i64(7).i64(8);
    samples.append({0x8868, FrontPeerPacket::envelopeBody(kOpaque, -1, v6.data()), false});

    // Contact results and activity notifications.
    for (quint16 command : {0x8B13, 0x8B14, 0x8B48, 0x8C01, 0x8C02, 0x8C04})
        samples.append({command, resultHead, false});
    samples.append({0x8A22, resultHead + FrontPeerMessageBytes().i64(9).i8(1).i64(2).i64(3).data(), false});
    samples.append({0x8B12, resultHead + FrontPeerMessageBytes().i32(2).bytes("a").bytes("b").data(), false});
    samples.append({0x8B47, resultHead + FrontPeerMessageBytes().bytes("card").data(), false});
    // This body has no result head; it starts with the sender.
    samples.append({0x0829, FrontPeerMessageBytes().bytes("sender").i16(2).data(), false});

    // Call signalling.
    FrontPeerCallBytes::CallDefinition call;
    call.opaque = kOpaque;
    // The key has 32 bytes and both IVs 16. Their different filler letters make swapped fields
    // visible in the bytes.
    call.key = QByteArray(32, 'k');
    call.sendIv = QByteArray(16, 's');
    call.receiveIv = QByteArray(16, 'r');
    call.host = "calls.example";
    call.port = 443;
    samples.append({0x8914, FrontPeerCallBytes::callDefinition(call), false});
    samples.append({0x8915, FrontPeerCallBytes::callDefinition(call), false});
    samples.append({0x0902, FrontPeerCallBytes::serverCall(1, 2), false});
    // raw() places the address bytes as they were built; bytes() would insert a length and shift
    // the fields behind them.
    samples.append({0x0908,
                    FrontPeerMessageBytes().i64(1).i64(0).raw(FrontPeerCallBytes::ipv4(192, 0, 2, 1)).i16(5).i64(6).data(),
                    false});
    samples.append({0x0909, FrontPeerMessageBytes().i64(1).i64(2).data(), false});
    samples.append({0x090A, FrontPeerMessageBytes().i64(1).data(), false});
    samples.append({0x0910, FrontPeerMessageBytes().i16(1).i64(2).data(), false});
    samples.append({0x0912, FrontPeerMessageBytes().i64(1).bytes("caller").i64(2).data(), false});
    samples.append({0x0913, FrontPeerMessageBytes().i64(1).i64(2).data(), false});
    samples.append({0x8901, FrontPeerMessageBytes().i64(1).i64(0).raw(FrontPeerCallBytes::clientCallResult()).data(),
                    false});
    samples.append({0x0B21, FrontPeerMessageBytes().i64(1).i64(2).bytes("initiator").i64(3).data(), false});
    samples.append({0x0B22, FrontPeerMessageBytes().i64(1).i64(2).bytes("member").data(), false});
    samples.append({0x0B23, FrontPeerMessageBytes().i64(1).i64(2).bytes("member").data(), false});
    samples.append({0x0B25, FrontPeerMessageBytes().i64(1).bytes("member").i64(2).bytes("pem").data(), false});
    samples.append({0x0B28, FrontPeerMessageBytes().i64(1).i64(2).data(), false});
    samples.append({0x0B29, FrontPeerMessageBytes().i64(1).i64(2).i64(3).data(), false});
    samples.append({0x8B20, resultHead + FrontPeerMessageBytes().i64(3).data(), false});
    // The head is written out because the number after the opaque is 1 here, where resultHead has
    // 0.
    samples.append({0x8B24, FrontPeerMessageBytes().i64(qint64(kOpaque)).i64(1).i32(1).bytes("m").data(), false});
    // Unlike its neighbours, this body opens with 0 instead of the opaque.
    samples.append({0x8B26, FrontPeerMessageBytes().i64(0).i64(1).bytes("key").data(), false});
    samples.append({0x8B27, FrontPeerCallBytes::serverKeys(0, 1, 2, "keys", "group.example", 443), false});

    // Account, session, device and settings results.
    using AccountBytes = FrontPeerMessageBytes;
    const QByteArray accountHead = AccountBytes().i64(qint64(kOpaque)).i64(0).data();
    // A count of 2 and two strings with a length each. The samples that take a list append these
    // bytes as they are, 0x8821 twice in a row.
    const QByteArray accountList = AccountBytes().i32(2).bytes("a").bytes("b").data();
    // A string precedes the head here, so the opaque starts at byte 5, after a 4-byte length and
    // "x".
    samples.append({0x8806, AccountBytes().bytes("x").raw(accountHead).bytes("c").i32(1).bytes("s").i32(2).data(), false});
    samples.append({0x8818, AccountBytes().i64(qint64(kOpaque)).bytes("captcha").data(), false});
    // Just the eight bytes of the opaque, with no result after it.
    samples.append({0x8819, AccountBytes().i64(qint64(kOpaque)).data(), false});
    for (quint16 command : {0x88B3, 0x88C5, 0x8B31, 0x8864, 0x8824, 0x8826, 0x890F, 0x8A14})
        samples.append({command, accountHead, false});
    samples.append({0x88B9, accountHead + AccountBytes().bytes("captcha").bytes("card").data(), false});
    samples.append({0x8820, accountHead + AccountBytes().i64(5).data(), false});
    samples.append({0x8821, accountHead + AccountBytes().i64(5).data() + accountList + accountList, false});
    samples.append({0x8866, accountHead + AccountBytes().boolean(true).data(), false});
    samples.append({0x8B4B, accountHead + AccountBytes().i8(0).data() + accountList, false});
    // The other form of 0x8B4B: with 9 in place of the zero result, the body ends after 16 bytes,
    // without the byte and the list.
    samples.append({0x8B4B, AccountBytes().i64(qint64(kOpaque)).i64(9).data(), false});
    samples.append({0x8B50, accountHead + AccountBytes().i8(1).data() + accountList, false});
    samples.append({0x8B55, accountHead + AccountBytes().bytes("token").data(), false});
    samples.append({0x8B5A, accountHead + AccountBytes().bytes("cert").data(), false});
    // One entry follows the count of 1, running from the first 64-bit number to the closing byte.
    samples.append({0x8825, accountHead + AccountBytes().i32(1).i64(1).i64(2).bytes("n").utcDateTime(2460263, 1).bytes("ip").i8(2).data(), false});
    samples.append({0x0827, AccountBytes().bytes("other device").data(), false});
    // text() writes UTF-16, so "k" and "v" take 6 bytes each and the body 1 + 4 + 6 + 6 + 8 = 25.
    samples.append({0x085E, AccountBytes().i8(1).i32(1).text("k").text("v").i64(7).data(), false});
    return samples;
}

// The payloads carry no opaque, since the envelope around them holds it. They open with a 64-bit
// 0, except 0x8B51, which opens with 606.
QList<FrontSampleBody> FrontSampleBody::partedPayloads()
{
    using Bytes = FrontPeerMessageBytes;
    const QByteArray vCard =
        FrontPeerContactBytes::vCard(QStringLiteral("Ann"), QStringLiteral("Co"), "photo", {{1, QStringLiteral("ann")}});
    // Two records joined without a separator. The count of 2 before them in 0x8C03 is written by
    // hand and must follow any change here.
    const QByteArray contacts = FrontPeerContactBytes::contactListRecord(QByteArray(32, 'h'), 7, 3)
                                + FrontPeerContactBytes::contactListRecord(QByteArray(32, 'i'), 8, 0);
    return {
        {0x8A20, Bytes().i64(0).boolean(true).i32(2).bytes("c1").bytes("c2").data(), false},
        {0x8B0D, Bytes().i64(0).i64(44).bytes("avatar").data(), false},
        {0x8B2F, Bytes().i64(0).i64(45).i32(12).i32(2).bytes("a").bytes("1").bytes("b").bytes("2").data(), false},
        {0x8B51, Bytes().i64(606).i8(1).i32(2).bytes("c1").bytes("c2").data(), false},
        {0x8B45, Bytes().i64(0).bytes(vCard).data(), false},
        {0x8B49, Bytes().i64(0).bytes("avatar").data(), false},
        {0x8C03, Bytes().i64(0).i32(2).raw(contacts).data(), false},
        {0x8C05, Bytes().i64(0).bytes(vCard).data(), false},
        {0x8C06, Bytes().i64(0).bytes("avatar").data(), false},
    };
}
