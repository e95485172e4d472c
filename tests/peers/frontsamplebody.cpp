#include "peers/frontsamplebody.h"

#include "peers/frontloginresponder.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeerpacket.h"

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
    FrontLoginResponder::Answer refusal;
    refusal.result = 0x4000000500000020ull;
    samples.append({0x8801, FrontLoginResponder::loginResultBody(FrontLoginResponder::LoginOpaque, refusal), true});
    samples.append({0x88B8, FrontLoginResponder::continueResultBody(kOpaque, 0, 1), false});
    for (quint16 command : {0x8A20, 0x8B0D, 0x8B2F, 0x8B45, 0x8B49, 0x8B51, 0x8C03, 0x8C05, 0x8C06})
        samples.append({command, FrontPeerPacket::envelopeBody(kOpaque, -1, "payload"), false});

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
    samples.append({0x085B, message, false});
    samples.append({0x0860, FrontPeerPacket::envelopeBody(kOpaque, -1, message), false});
    samples.append({0x085C, FrontPeerMessageBytes().i64(1).bytes("reader").i64(2).data(), false});
    const QByteArray resultHead = FrontPeerMessageBytes().i64(qint64(kOpaque)).i64(0).data();
    for (quint16 command : {0x8856, 0x8869, 0x886B, 0x8A15, 0x8C09})
        samples.append({command, resultHead, false});
    samples.append({0x8857, resultHead + FrontPeerMessageBytes().i64(4).data(), false});
    samples.append({0x886A, resultHead + FrontPeerMessageBytes().i32(2).i64(5).i64(6).data(), false});
    FrontPeerMessageBytes::ChatInfo chat;
    chat.chatId = 7;
    const QByteArray v4 =
        FrontPeerMessageBytes().i64(0).bytes(FrontPeerMessageBytes::optionalChatInfoList({chat, chat})).data();
    samples.append({0x8863, FrontPeerPacket::envelopeBody(kOpaque, -1, v4), false});
    FrontPeerMessageBytes v6;
    v6.i64(0).i32(1).i64(1).i64(2).i32(3).boolean(true).boolean(false).i64(4).bytes("f").bytes("l").i64(5);
    v6.bytes("m").utcDateTime(2460263, 1000).boolean(false).bytes("s").i64(6);
    v6.bytes(FrontPeerMessageBytes().i32(1).bytes(FrontPeerMessageBytes::fileRecord({"f", "u", 1})).data());
    v6.i32(1).i32(2).i64(7).i64(8);
    samples.append({0x8868, FrontPeerPacket::envelopeBody(kOpaque, -1, v6.data()), false});
    return samples;
}
