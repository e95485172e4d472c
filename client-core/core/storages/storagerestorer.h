#pragma once

#include "core/storages/storagerestorerinterface.h"

#include <QHash>
#include <QPair>
#include <QSqlDatabase>

#include <memory>

class QThread;
struct PackedContact;

// Merges a contacts pack: a packed contact that shares a registered credential
// with a stored one is that contact, every other one is inserted with its
// credentials and certificates. The pack comes from a file, so every length
// and count in it is checked against the bytes that are really there.
class StorageRestorer : public StorageRestorerInterface
{
    Q_OBJECT

public:
    StorageRestorer(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~StorageRestorer() override;

    // Bytes of a record's fixed fields, with both counters and empty texts.
    static constexpr qint32 kMinRecordLength = 46;

    bool restore(CoreApi::FileGeneratedInterface& file) override;

private:
    bool indexRegisteredCredentials();
    bool readContactRecords(CoreApi::FileGeneratedInterface& file);
    bool mergeContact(const PackedContact& contact);
    void reportProgress(quint32 record);

    QSqlDatabase database_;
    quint32 total_ = 0;
    // Registered credential hash → (contact id, hiddenInContactList).
    QHash<QByteArray, QPair<qint64, qint64>> index_;
};
