/*
 * Writes the contacts table into a file as a binary stream: a header with the number of contacts,
 * then one length-prefixed record per contact, with its credentials and certificates inside. pack
 * counts the rows first, because the header goes out before the records, and then checks the rows
 * it walks against that count. packContact builds each record whole in memory, so its counters and
 * length can be filled in afterwards. A false result can come after part of the file has been
 * written, and pack undoes none of it.
 */
#include "storagepacker.h"

#include <QBuffer>
#include <QDataStream>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcStoragePacker, "c.other.st")

// Rewrites the qint8 counter at position and returns to the end.
void patchCounter(QDataStream& stream, qint64 position, int count)
{
    QIODevice* device = stream.device();
    const qint64 end = device->pos();
    device->seek(position);
    stream << qint8(count);
    // Without the return, the next field would overwrite the bytes that follow the counter.
    device->seek(end);
}

}  // namespace

StoragePacker::StoragePacker(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : database_(std::move(database))
{
    if (thread)
        moveToThread(thread.get());
}

bool StoragePacker::pack(CoreApi::FileGeneratedInterface& file)
{
    QSqlQuery count(database_);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + QStringLiteral("Contacts"));
    if (!exec(count) || !count.next()) {
        qCWarning(lcStoragePacker) << objectName() << "pack: the contacts cannot be counted";
        return false;
    }
    const qint64 contacts = count.value(0).toLongLong();
    count.finish();
    // The header holds the total in 16 bits: a larger one would wrap.
    if (contacts > kMaxContacts) {
        qCWarning(lcStoragePacker) << objectName() << "pack: too many contacts" << contacts;
        return false;
    }
    total_ = quint16(contacts);

    QByteArray header;
    {
        QDataStream stream(&header, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_4);
        // The total goes out twice, big-endian: 3 contacts give the six bytes 00 00 00 03 00 03.
        stream << qint32(total_) << qint16(total_);
    }
    if (file.write(header) != CoreApi::FileOpStatus::Ok)
        return false;

    QSqlQuery select(database_);
    select.prepare(QStringLiteral("SELECT * FROM Contacts"));
    if (!exec(select))
        return total_ == 0;
    quint32 written = 0;
    while (select.next()) {
        // Checking before the row is packed also keeps a total of 0 away from the division below.
        if (written == total_) {
            // More rows than counted: the header could not say so.
            qCWarning(lcStoragePacker) << objectName() << "pack: contacts changed while packing";
            return false;
        }
        QByteArray record;
        if (!packContact(select, record) || file.write(record) != CoreApi::FileOpStatus::Ok)
            return false;
        ++written;
        // Whole percent, rounded down: 3 contacts report 33, 66 and 100.
        emit progressChanged(qint8((100u * written) / total_));
    }
    // Fewer rows than the header announced is a failure as well.
    return written == total_;
}

// Builds one record: a length, the contact's own fields, then a counted list of credentials and
// one of certificates. A zero holds the first four bytes until the size is known.
bool StoragePacker::packContact(const QSqlQuery& contact, QByteArray& record)
{
    QBuffer buffer(&record);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setVersion(QDataStream::Qt_5_4);
    // Columns are looked up by name because SELECT * gives them in the table's order, which need
    // not be the order written here.
    const QSqlRecord columns = contact.record();
    const auto column = [&](const char* name) { return contact.value(columns.indexOf(QLatin1String(name))); };
    const qint64 id = column("id").toLongLong();

    stream << qint32(0) << id << column("name").toString() << column("company").toString()
           << column("photo").toByteArray() << column("photo_big").toByteArray()
           << qint64(column("lastRegisteredQuery").toLongLong()) << column("blocked").toBool()
           << column("favorites").toBool() << column("invited").toBool()
           << qint64(column("hiddenInContactList").toLongLong()) << column("found").toBool();

    QSqlQuery credentials(database_);
    credentials.prepare(QStringLiteral("SELECT * FROM ContactCredentials WHERE contactId = :contactId"));
    credentials.bindValue(QStringLiteral(":contactId"), id);
    // The counter's place is noted before a zero is written there, since the number of rows is
    // known only after they are read; with no rows the zero stands.
    qint64 countPosition = buffer.pos();
    stream << qint8(0);
    int entries = 0;
    if (exec(credentials)) {
        const QSqlRecord fields = credentials.record();
        const int hash = fields.indexOf(QStringLiteral("hash"));
        const int type = fields.indexOf(QStringLiteral("type"));
        const int original = fields.indexOf(QStringLiteral("original"));
        const int registered = fields.indexOf(QStringLiteral("registered"));
        while (credentials.next()) {
            // The counter is one signed byte, which ends at 127; past the limit the whole pack
            // fails instead of leaving entries out.
            if (++entries > kMaxEntriesPerContact) {
                qCWarning(lcStoragePacker) << objectName() << "pack: too many credentials of contact" << id;
                return false;
            }
            stream << credentials.value(hash).toByteArray() << qint8(credentials.value(type).toInt())
                   << credentials.value(original).toString() << credentials.value(registered).toBool();
        }
    }
    if (entries > 0)
        patchCounter(stream, countPosition, entries);

    QSqlQuery certificates(database_);
    certificates.prepare(QStringLiteral("SELECT * FROM ContactCertificates WHERE contactId = :contactId"));
    certificates.bindValue(QStringLiteral(":contactId"), id);
    countPosition = buffer.pos();
    stream << qint8(0);
    entries = 0;
    if (exec(certificates)) {
        const QSqlRecord fields = certificates.record();
        const int cert = fields.indexOf(QStringLiteral("cert"));
        const int confirmed = fields.indexOf(QStringLiteral("confirmed"));
        const int serialNumber = fields.indexOf(QStringLiteral("serialNumber"));
        while (certificates.next()) {
            if (++entries > kMaxEntriesPerContact) {
                qCWarning(lcStoragePacker) << objectName() << "pack: too many certificates of contact" << id;
                return false;
            }
            stream << certificates.value(cert).toByteArray() << certificates.value(confirmed).toBool()
                   << qint64(certificates.value(serialNumber).toLongLong());
        }
    }
    if (entries > 0)
        patchCounter(stream, countPosition, entries);

    buffer.seek(0);
    // The length leaves out its own four bytes: a record of 60 bytes starts with 56.
    stream << qint32(record.size() - 4);
    return stream.status() == QDataStream::Ok;
}
