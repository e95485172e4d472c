// A push payload as the message API reads it: sender, value, flags and the
// encrypted header. The key cache knows one header hash, which the seeds
// carry. The first byte chooses: even, the rest is the payload as it came;
// odd, the rest is the header's plaintext, which the harness encrypts under
// the cached key and frames as a sender would, so that inputs pass the tag
// check and reach the reading of the body.
#include "support/fakecachedcertificatesstorage.h"
#include "support/fuzzapplication.h"
#include "support/fuzzpushpayload.h"

#include "core/api/messages/crypto/messageencryptor.h"
#include "core/api/messages/messagesendreceivehttpapi.h"

#include <QDataStream>

#include <memory>

using namespace CoreApi::ApiV2;

namespace {

// Reachable until exit: built once and never torn down. The API holds the
// cache weakly.
std::shared_ptr<FakeCachedCertificatesStorage>* fuzzPushCertificates = nullptr;
MessageSendReceiveHttpApi* fuzzPushApi = nullptr;

// The header hash, IV, ciphertext and tag of a plaintext, in the push
// payload's framing; empty when it does not fit.
QByteArray framedEncryptedHeader(const QByteArray& plaintext)
{
    const CachedPublicHeaderInfo cached = fuzzPushCachedHeader();
    MessageEncryptor encryptor;
    if (plaintext.isEmpty() || !encryptor.setEncryptionParams(cached.key, cached.aad))
        return {};
    const QByteArray ciphertext = encryptor.encryptHeader(plaintext);
    const QByteArray data = cached.headerHash + encryptor.iv() + ciphertext + encryptor.tag();
    if (ciphertext.isEmpty() || data.size() > 0x7fff)
        return {};
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << qint8(6);
    stream.writeRawData("sender", 6);
    stream << qint64(5) << false << false << qint16(data.size());
    stream.writeRawData(data.constData(), data.size());
    return payload;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzPushCertificates = new std::shared_ptr<FakeCachedCertificatesStorage>(
        std::make_shared<FakeCachedCertificatesStorage>());
    (*fuzzPushCertificates)->updatePublicHeaderInfo(fuzzPushCachedHeader());
    fuzzPushApi = new MessageSendReceiveHttpApi(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                *fuzzPushCertificates, nullptr, nullptr, nullptr, nullptr,
                                                QHash<QByteArray, QByteArray>(), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray payload = (data[0] & 1) ? framedEncryptedHeader(rest) : rest;
    DecryptedPushMessage output;
    if (!payload.isEmpty())
        fuzzPushApi->processPushMessage(payload, output);
    return 0;
}
