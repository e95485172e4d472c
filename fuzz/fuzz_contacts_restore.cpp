// A contacts pack read from a file and merged into the contact tables; the
// input is the pack. The tables hold two registered contacts, one shown and
// one hidden, so a packed contact may match either and may unhide the second.
#include "support/fuzzapplication.h"
#include "support/fuzzcontactsdatabase.h"
#include "support/memoryfile.h"

#include "core/storages/localcontactsstorage.h"
#include "core/storages/storagerestorer.h"

#include <QSqlQuery>

#include <cstdlib>
#include <memory>

namespace {

QSqlDatabase fuzzRestoreDatabase;

void resetFuzzContacts()
{
    for (const char* table : {"ContactCertificates", "ContactCredentials", "Contacts"})
        QSqlQuery(fuzzRestoreDatabase).exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
    LocalContactsStorage storage(nullptr, fuzzRestoreDatabase);
    qint64 id = 0;
    storage.addNewContact(CoreApi::Credential{2, QStringLiteral("known@example.org")}, QStringLiteral("Known"),
                          QString(), {}, id);
    storage.setContactRegistered(id, true);
    storage.addNewContact(CoreApi::Credential{2, QStringLiteral("hidden@example.org")}, QStringLiteral("Hidden"),
                          QString(), {}, id);
    storage.setContactRegistered(id, true);
    storage.setContactHiddenBit1(id, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    fuzzRestoreDatabase = openFuzzContactsDatabase(QStringLiteral("fuzz-restore"));
    std::atexit([] {
        fuzzRestoreDatabase = QSqlDatabase();
        closeFuzzDatabase(QStringLiteral("fuzz-restore"));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetFuzzContacts();
    MemoryFile file(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    file.open(CoreApi::FileOpenMode::Read);
    StorageRestorer restorer(nullptr, fuzzRestoreDatabase);
    restorer.restore(file);
    return 0;
}
