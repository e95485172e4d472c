// What reaches a group call from outside: the first byte picks the reader.
// 0: incoming group packets into the audio processor, each a length byte and
// that many bytes. 1: a member's certificate PEM asking a key holder for the
// group key. 2: an encrypted group key for the member's own RSA key.
#include "support/fakegroupcallplayer.h"
#include "support/fuzzapplication.h"

#include "core/api/calls/group_call_connection.h"
#include "core/api/calls/group_call_context.h"
#include "core/api/calls/groupcallkey.h"
#include "core/utils/certificateutils.h"

ZORVEK_FUZZ_APPLICATION()

namespace {

// A key holder of call 1 in group 2.
GroupCallInitiatorContext& keyHolder()
{
    static GroupCallInitiatorContext* context = [] {
        auto* c = new GroupCallInitiatorContext(CallEndPoint(qint64(2)), {}, nullptr, false);
        c->setOpaqueData(5);
        c->start();
        c->onStartGroupCallResult(5, 0, 2);
        c->onGroupCallInitiatorNotify(1, 2, QDateTime());
        return c;
    }();
    return *context;
}

const QByteArray& ownRsaKey()
{
    static const QByteArray pem = [] {
        QByteArray key;
        QByteArray request;
        CertificateUtils::generateRsaCsr(3, QStringLiteral("fuzz member"), key, request);
        return key;
    }();
    return pem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    switch (data[0] % 3) {
    case 0: {
        FakeGroupCallPlayer player;
        GroupCallAudioProcessor processor;
        processor.setPlayer(player.audioPlayer());
        for (int offset = 0; offset < bytes.size();) {
            const int length = quint8(bytes[offset++]);
            processor.onIncomingPacket(bytes.mid(offset, length));
            offset += length;
        }
        // The bundles read as the group player reads them.
        static volatile int frames = 0;
        frames = player.frames().size();
        break;
    }
    case 1:
        keyHolder().onGetGroupCallEncryptionKey(1, QByteArray(32, 'm'), 7, bytes);
        break;
    default: {
        QByteArray key;
        QString error;
        GroupCallKey::decrypt(ownRsaKey(), bytes, key, error);
        break;
    }
    }
    return 0;
}
