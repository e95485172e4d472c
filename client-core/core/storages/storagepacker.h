#pragma once

#include "core/storages/storagepackerinterface.h"

#include <QSqlDatabase>

#include <memory>

class QThread;

// The contacts pack: a header of two totals, then one framed record per
// contact with its credentials and certificates, big-endian, in stream
// version 16. Other devices of the account read and write the same bytes.
class StoragePacker : public StoragePackerInterface
{
    Q_OBJECT

public:
    StoragePacker(std::shared_ptr<QThread> thread, QSqlDatabase database);

    // What the stream's counters can carry.
    static constexpr int kMaxContacts = 65535;
    static constexpr int kMaxEntriesPerContact = 255;

    bool pack(CoreApi::FileGeneratedInterface& file) override;

private:
    // One contact's record, length field included; false when a counter
    // would not fit or a select fails.
    bool packContact(const QSqlQuery& contact, QByteArray& record);

    QSqlDatabase database_;
    quint16 total_ = 0;
};
