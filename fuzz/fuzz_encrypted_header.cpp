// The encrypted header of a received message (file "1", or the part of it a
// push payload carries): the 32-byte hash, the IV, the ciphertext and the
// tag around a length-prefixed body. The harness encrypts the fuzzer's
// plaintext under the cached key, so every input passes the tag check and
// reaches the length prefix and the reading of the fields. The first byte
// chooses: bit 0 the payload may be cut, bit 1 the tag is spoiled (then only
// the unverified reading of a cut payload goes on), bit 2 the ciphertext is
// cut short by the next byte's value.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/fuzzpushpayload.h"

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/messageencryptor.h"

using namespace CoreApi::ApiV2;

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const quint8 cut = (selector & 4) ? input.takeByte() : 0;
    const QByteArray plaintext = input.rest();
    if (plaintext.isEmpty())
        return 0;

    const CachedPublicHeaderInfo cached = fuzzPushCachedHeader();
    MessageEncryptor encryptor;
    if (!encryptor.setEncryptionParams(cached.key, cached.aad))
        return 0;
    QByteArray ciphertext = encryptor.encryptHeader(plaintext);
    if (ciphertext.isEmpty())
        return 0;
    if (cut)
        ciphertext.chop(qMin(int(cut), ciphertext.size() - 1));
    QByteArray tag = encryptor.tag();
    if (selector & 2)
        tag[0] = char(tag[0] ^ 1);

    MessageDownloadAttributes attributes;
    bool incomplete = false;
    HeaderProcessor::decryptWithCachedKey(cached.headerHash + encryptor.iv() + ciphertext + tag, selector & 1, cached,
                                          attributes, &incomplete);
    return 0;
}
