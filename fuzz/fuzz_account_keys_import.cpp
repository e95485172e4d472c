// The key-pair export as the accounts model imports it. The input is the
// plain document: the harness seals it as the export does (HMAC of the
// document, AES-256-CBC under the key) so that decryption and the MAC check
// pass and the model's reading of the document is reached, then imports the
// blob into a model over in-memory storages. Argon2 per input would leave the
// fuzzer a few runs a second, so the key is derived once and handed to the
// import under a derived key. The first byte chooses: bit 0 stores every key
// pair, bit 1 seals nothing and takes the rest as the whole blob (so that
// blobs that do not decrypt or check come too).
#include "support/fakechatslocalstorage.h"
#include "support/fakelocalaccountstorage.h"
#include "support/fakelocalsettingsstorage.h"
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/models/accountkeysexport.h"
#include "core/models/accountsmodel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <memory>

namespace {

QByteArray fuzzImportKey;

}  // namespace

// Qt's JSON parser leaks the earlier value of a repeated key when that value
// is an array holding an object ({"a":[{}],"a":1}): Qt's fault, not the
// import's, and harmless to it. Qt's frames carry no symbols, so only the
// library can be named; the import's own objects are still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzImportKey = AccountKeysExport::deriveKey("fuzz password", "fuzz-export-salt");
    return fuzzImportKey.isEmpty() ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace Export = AccountKeysExport;
    using Result = CoreApi::KeysImportResult;
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const QByteArray rest = input.rest();
    QByteArray blob;
    if (selector & 2) {
        blob = rest;
    } else {
        const QByteArray iv(Export::kIvSize, 'i');
        blob = QByteArray("fuzz-export-salt") + iv + Export::hmacSha256(fuzzImportKey.left(32), rest)
            + Export::encrypt(fuzzImportKey.mid(32), iv, rest);
    }

    auto accounts = std::make_shared<FakeLocalAccountStorage>();
    accounts->importSucceeds = (selector & 1) != 0;
    auto settings = std::make_shared<FakeLocalSettingsStorage>();
    auto chats = std::make_shared<FakeChatsLocalStorage>();
    auto model = std::make_shared<AccountsModel>(nullptr, nullptr, accounts, settings, nullptr, nullptr, chats,
                                                 nullptr, nullptr);
    _Account account;
    account.id = 1;
    account.credential = QStringLiteral("known@example.org");
    model->setAccount(account);

    const Result result = model->importKeyPairsAndChatsHorizonsUnderKey(blob, fuzzImportKey);
    // A sealed document is always opened: what comes back is the document's
    // own verdict, never a failed decryption.
    if (!(selector & 2) && result == Result::CannotDecrypt && QJsonDocument::fromJson(rest).object().size() > 0)
        std::abort();
    // All or nothing: a refused import stores no key pair.
    if (result != Result::Ok && (accounts->commits != 0 || model->getLoginKeyPairs().size() != 0))
        std::abort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
