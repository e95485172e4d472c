// The blob of a key-pair export, taken apart as the accounts model's import
// does: IV and MAC from the header, the cipher decrypted and checked, the
// document parsed. Argon2 per input would leave the fuzzer a few runs a
// second, so the key is derived once; the seeds are encrypted under it, so
// decryption and the MAC check are reached.
#include "support/fuzzapplication.h"

#include "core/models/accountkeysexport.h"

#include <QJsonDocument>

namespace {

QByteArray fuzzImportKey;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzImportKey = AccountKeysExport::deriveKey("fuzz password", "fuzz-export-salt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace Export = AccountKeysExport;
    const QByteArray blob(reinterpret_cast<const char*>(data), int(size));
    if (blob.size() < Export::kHeaderSize + 16)
        return 0;
    QByteArray plain;
    if (!Export::decrypt(fuzzImportKey.mid(32), blob.mid(Export::kSaltSize, Export::kIvSize),
                         blob.mid(Export::kHeaderSize), plain))
        return 0;
    const QByteArray mac = Export::hmacSha256(fuzzImportKey.left(32), plain);
    Export::macsEqual(mac, blob.mid(Export::kSaltSize + Export::kIvSize, Export::kMacSize));
    QJsonDocument::fromJson(plain);
    Export::cleanse(plain);
    return 0;
}
