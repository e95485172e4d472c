/*
 * Turns a stream of framed big-endian records back into rows of three contact tables, inside one
 * database transaction. A restore reads the header total, opens the transaction, indexes the
 * registered credentials already stored, then reads, decodes and merges one record at a time. The
 * index has to be built before the first record, because the merge decides by it whether a contact
 * is inserted. A failed read, decode or contact insert travels back as false through the callers
 * and ends in a rollback.
 */
#include "storagerestorer.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVector>
#include <QtEndian>

namespace {

Q_LOGGING_CATEGORY(lcStorageRestorer, "c.other.st")

// Files are read in pieces of this size, so that only bytes the file really
// holds are ever kept, whatever length a pack announces.
constexpr int kRestoreReadPiece = 65536;

// Exactly count bytes from the file; false at its end or on a failed read.
bool readPackBytes(CoreApi::FileGeneratedInterface& file, qint64 count, QByteArray& bytes)
{
    bytes.clear();
    // A read may return less than asked, so the loop goes on from what has arrived. A count of
    // 100000 takes at least two reads, one of up to 65536 bytes and one for the rest.
    while (bytes.size() < count) {
        const CoreApi::FileByteArrayResult part = file.read(int(qMin<qint64>(count - bytes.size(), kRestoreReadPiece)));
        // An empty part means the end of the file and would otherwise keep the loop running; a
        // part longer than asked would shift every later field.
        if (part.status != 0 || part.value.isEmpty() || part.value.size() > count - bytes.size())
            return false;
        bytes += part.value;
    }
    return true;
}

// Reads the stream-version-16 encodings of one record body; every length is
// checked against what the body still holds before anything is taken.
class PackRecordReader
{
public:
    // Keeps a reference, not a copy: the body must outlive the reader and stay unchanged while it
    // is read.
    explicit PackRecordReader(const QByteArray& body) : body_(body) {}

    // Failure sticks. After one refused read the later ones give zero or null values, so a caller
    // can decode many fields and test once at the end.
    bool ok() const { return ok_; }

    template <typename T>
    T integer()
    {
        if (!take(sizeof(T)))
            return T(0);
        // take() has already moved past the value, so it starts sizeof(T) bytes back. The address
        // need not be aligned.
        return qFromBigEndian<T>(body_.constData() + position_ - qint64(sizeof(T)));
    }
    bool boolean() { return integer<qint8>() != 0; }

    QByteArray bytes()
    {
        // 0xFFFFFFFF marks a null array and has no data behind it; a length of 0 gives an empty
        // array that is not null.
        const quint32 length = integer<quint32>();
        if (!ok_ || length == 0xFFFFFFFFu)
            return QByteArray();
        if (!take(length))
            return QByteArray();
        return QByteArray(body_.constData() + position_ - length, int(length));
    }

    QString text()
    {
        // The length counts bytes, not characters: 6 stands for three UTF-16 units. The null mark
        // is itself an odd number, so it has to be tested before the parity check.
        const quint32 length = integer<quint32>();
        if (!ok_ || length == 0xFFFFFFFFu)
            return QString();
        if ((length & 1u) != 0 || !take(length)) {
            // An odd length is refused before take() runs, so the failure has to be recorded here.
            ok_ = false;
            return QString();
        }
        const char* units = body_.constData() + position_ - length;
        QString result(int(length / 2), Qt::Uninitialized);
        for (int i = 0; i < result.size(); ++i)
            result[i] = QChar(qFromBigEndian<quint16>(units + 2 * i));
        return result;
    }

private:
    bool take(qint64 count)
    {
        // Subtracting from the size, with count in 64 bits, avoids a wrap: an announced length of
        // 4294967294 against a body of 46 bytes simply fails. The position stays where it was.
        if (!ok_ || count > body_.size() - position_) {
            ok_ = false;
            return false;
        }
        position_ += count;
        return true;
    }

    const QByteArray& body_;
    qint64 position_ = 0;
    bool ok_ = true;
};

}  // namespace

// One decoded record. Its texts and arrays own their data, so they do not depend on the buffer the
// record was read into.
struct PackedContact
{
    struct Credential
    {
        QByteArray hash;
        qint8 type = 0;
        QString original;
        bool registered = false;
    };
    struct Certificate
    {
        QByteArray cert;
        bool confirmed = false;
        qint64 serialNumber = 0;
    };

    // Read to keep the field order but not bound on insert: a new row gets its id from the
    // database.
    qint64 id = 0;
    QString name;
    QString company;
    QByteArray photo;
    QByteArray bigPhoto;
    qint64 lastRegisteredQuery = 0;
    bool blocked = false;
    bool favorites = false;
    bool invited = false;
    // The merge looks at bit 0 only; an insert stores the whole number.
    qint64 hiddenInContactList = 0;
    bool found = false;
    QVector<Credential> credentials;
    QVector<Certificate> certificates;

    // The fields carry no tags, so the order of these calls is the format: moving or dropping one
    // shifts everything after it. Call it on a fresh object, because the lists are appended to.
    // Bytes left after the last certificate do not fail the record.
    bool read(const QByteArray& body)
    {
        PackRecordReader in(body);
        id = in.integer<qint64>();
        name = in.text();
        company = in.text();
        photo = in.bytes();
        bigPhoto = in.bytes();
        lastRegisteredQuery = in.integer<qint64>();
        blocked = in.boolean();
        favorites = in.boolean();
        invited = in.boolean();
        hiddenInContactList = in.integer<qint64>();
        found = in.boolean();
        // Counts come from the file: entries are added only as they are read.
        const quint8 credentialCount = in.integer<quint8>();
        // With ok() in the condition, a count of 255 over a body that ends after two entries stops
        // at the third, which is not appended.
        for (int i = 0; in.ok() && i < credentialCount; ++i) {
            Credential credential;
            credential.hash = in.bytes();
            credential.type = in.integer<qint8>();
            credential.original = in.text();
            credential.registered = in.boolean();
            if (in.ok())
                credentials.append(credential);
        }
        const quint8 certificateCount = in.integer<quint8>();
        for (int i = 0; in.ok() && i < certificateCount; ++i) {
            Certificate certificate;
            certificate.cert = in.bytes();
            certificate.confirmed = in.boolean();
            certificate.serialNumber = in.integer<qint64>();
            if (in.ok())
                certificates.append(certificate);
        }
        return in.ok();
    }
};

// The thread is not stored, so its owner has to keep it alive. The move affects queued calls and
// events; a direct call to restore() still runs on the caller's thread.
StorageRestorer::StorageRestorer(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : database_(std::move(database))
{
    if (thread)
        moveToThread(thread.get());
}

StorageRestorer::~StorageRestorer() = default;

// The total is read before the transaction starts, so a file too short to hold it returns without
// touching the database.
bool StorageRestorer::restore(CoreApi::FileGeneratedInterface& file)
{
    QByteArray header;
    if (!readPackBytes(file, 4, header))
        return false;
    // Scales the progress and rules out records under a total of 0; how many records are read is
    // decided by the 16-bit count that follows.
    total_ = qFromBigEndian<quint32>(header.constData());
    if (!database_.transaction()) {
        qCWarning(lcStorageRestorer) << objectName() << "restore: no transaction" << database_.lastError().text();
        return false;
    }
    if (!indexRegisteredCredentials() || !readContactRecords(file)) {
        database_.rollback();
        return false;
    }
    return database_.commit();
}

// Takes a snapshot of the contacts stored before the merge. Contacts inserted later are not added,
// so packed contacts are not matched against each other. If two rows carry the same hash, the one
// read last stays in the index.
bool StorageRestorer::indexRegisteredCredentials()
{
    index_.clear();
    QSqlQuery contacts(database_);
    contacts.prepare(QStringLiteral("SELECT id, hiddenInContactList FROM Contacts"));
    if (!exec(contacts))
        return false;
    QSqlQuery hashes(database_);
    hashes.prepare(QStringLiteral("SELECT hash FROM ContactCredentials WHERE registered = 1 AND contactId = :contactId"));
    while (contacts.next()) {
        const qint64 id = contacts.value(0).toLongLong();
        const qint64 hidden = contacts.value(1).toLongLong();
        qCDebug(lcStorageRestorer) << "contactId:" << id;
        hashes.bindValue(QStringLiteral(":contactId"), id);
        if (exec(hashes)) {
            while (hashes.next())
                index_.insert(hashes.value(0).toByteArray(), qMakePair(id, hidden));
        }
        // Ends the select so that the same prepared statement can be bound to the next contact.
        hashes.finish();
    }
    return true;
}

bool StorageRestorer::readContactRecords(CoreApi::FileGeneratedInterface& file)
{
    QByteArray bytes;
    if (!readPackBytes(file, 2, bytes))
        return false;
    const quint16 count = qFromBigEndian<quint16>(bytes.constData());
    if (count > 0 && total_ == 0) {
        qCWarning(lcStorageRestorer) << objectName() << "restore: records under a total of 0";
        return false;
    }
    // The counter is wider than the count on purpose: a 16-bit one would wrap from 65535 to 0 and
    // never exceed a count of 65535.
    for (quint32 record = 1; record <= count; ++record) {
        if (!readPackBytes(file, 4, bytes))
            return false;
        // Read as signed, so a length with the top bit set turns negative and fails the minimum
        // check below.
        const qint32 length = qFromBigEndian<qint32>(bytes.constData());
        qCDebug(lcStorageRestorer) << "recordSize:" << length;
        if (length < kMinRecordLength) {
            qCWarning(lcStorageRestorer) << objectName() << "restore: bad record length" << length;
            return false;
        }
        PackedContact contact;
        // The length does not include its own four bytes. Decoding from exactly this many bytes
        // keeps a bad field from reaching into the next record.
        if (!readPackBytes(file, length, bytes) || !contact.read(bytes)) {
            qCWarning(lcStorageRestorer) << objectName() << "restore: record" << record << "is cut or malformed";
            return false;
        }
        if (!mergeContact(contact))
            return false;
        reportProgress(record);
    }
    return true;
}

// Looks for a match first and inserts only without one. Both sides must be registered: the index
// holds registered hashes, and unregistered packed credentials are skipped.
bool StorageRestorer::mergeContact(const PackedContact& contact)
{
    for (const PackedContact::Credential& credential : contact.credentials) {
        if (!credential.registered)
            continue;
        const auto existing = index_.constFind(credential.hash);
        if (existing == index_.constEnd())
            continue;
        // Packed as shown while hidden here: it takes the packed card.
        if ((existing->second & 1) != 0 && (contact.hiddenInContactList & 1) == 0) {
            QSqlQuery unhide(database_);
            unhide.prepare(QStringLiteral("UPDATE Contacts SET hiddenInContactList = 0, name = :name, company = "
                                          ":company, photo = :photo, photo_big = :photo_big  WHERE id = :id"));
            unhide.bindValue(QStringLiteral(":name"), contact.name);
            unhide.bindValue(QStringLiteral(":company"), contact.company);
            unhide.bindValue(QStringLiteral(":photo"), contact.photo);
            unhide.bindValue(QStringLiteral(":photo_big"), contact.bigPhoto);
            unhide.bindValue(QStringLiteral(":id"), existing->first);
            exec(unhide);
        }
        // The first match settles the record. The stored contact keeps its own credentials and
        // certificates, and the packed ones are not added to it.
        return true;
    }

    QSqlQuery insert(database_);
    insert.prepare(QStringLiteral(
        "INSERT INTO Contacts(name, company, photo, photo_big, lastRegisteredQuery,blocked, favorites, invited, "
        "hiddenInContactList, found) VALUES (:name, :company, :photo, :photo_big, :lastRegisteredQuery,:blocked, "
        ":favorites, :invited, :hiddenInContactList, :found)"));
    insert.bindValue(QStringLiteral(":name"), contact.name);
    insert.bindValue(QStringLiteral(":company"), contact.company);
    insert.bindValue(QStringLiteral(":photo"), contact.photo);
    insert.bindValue(QStringLiteral(":photo_big"), contact.bigPhoto);
    insert.bindValue(QStringLiteral(":lastRegisteredQuery"), contact.lastRegisteredQuery);
    insert.bindValue(QStringLiteral(":blocked"), contact.blocked);
    insert.bindValue(QStringLiteral(":favorites"), contact.favorites);
    insert.bindValue(QStringLiteral(":invited"), contact.invited);
    insert.bindValue(QStringLiteral(":hiddenInContactList"), contact.hiddenInContactList);
    insert.bindValue(QStringLiteral(":found"), contact.found);
    if (!exec(insert)) {
        qCWarning(lcStorageRestorer) << objectName() << "restore: contact insert failed" << insert.lastError().text();
        return false;
    }
    // The entries below must refer to the new row, not to the id in the pack.
    const qint64 id = insert.lastInsertId().toLongLong();

    // A credential or certificate that another contact has already is left
    // out; the contact stays.
    QSqlQuery credentials(database_);
    credentials.prepare(QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, registered) "
                                       "VALUES(:hash, :contactId, :original, :type, :registered)"));
    // Prepared once and bound again for each entry, so all placeholders have to be set on every
    // pass.
    for (const PackedContact::Credential& credential : contact.credentials) {
        credentials.bindValue(QStringLiteral(":hash"), credential.hash);
        credentials.bindValue(QStringLiteral(":contactId"), id);
        credentials.bindValue(QStringLiteral(":original"), credential.original);
        credentials.bindValue(QStringLiteral(":type"), int(credential.type));
        credentials.bindValue(QStringLiteral(":registered"), credential.registered);
        exec(credentials);
    }
    QSqlQuery certificates(database_);
    certificates.prepare(QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) "
                                        "VALUES(:contactId, :cert, :serialNumber, :confirmed)"));
    for (const PackedContact::Certificate& certificate : contact.certificates) {
        certificates.bindValue(QStringLiteral(":contactId"), id);
        certificates.bindValue(QStringLiteral(":cert"), certificate.cert);
        certificates.bindValue(QStringLiteral(":serialNumber"), certificate.serialNumber);
        certificates.bindValue(QStringLiteral(":confirmed"), certificate.confirmed);
        exec(certificates);
    }
    return true;
}

// Record 1 of 3 reports 33. Record 5 under a total of 4 would be 125 and is reported as 100, which
// also keeps the value within qint8.
void StorageRestorer::reportProgress(quint32 record)
{
    // The total comes from the file: never above 100, never divided by 0.
    const quint64 percent = total_ == 0 ? 100 : qMin<quint64>(100, (quint64(record) * 100) / total_);
    emit progressChanged(qint8(percent));
}
