/*
 * Caches chat key material in two tables. The outgoing table has one row per chat id, with row 0
 * reserved for the own certificates; the incoming table has one row per header hash and is fronted
 * by the in-memory knownHeaders_. Lookups of a header try memory, then the table, and remember a
 * complete result; writes go to the table first and then bring memory into line. The SELECT and
 * INSERT statements are kept in members between calls, so each use ends with finish().
 */
#include "core/storages/localcachedcertificatesstorage.h"

#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/records/recordstreams.h"
#include "core/storages/storagestatements.h"

#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlError>
#include <QThread>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace CoreApi {

namespace {

Q_LOGGING_CATEGORY(lcKeyCacheStorage, "c.other.st")

// The subject key identifier of a PEM certificate, hexadecimal with ':'
// between the bytes; empty when there is none.
QByteArray certificateSubjectKeyId(const QByteArray& pem)
{
    // The BIO only reads from the memory of pem and makes no copy. It can be freed right after
    // parsing, as the certificate owns its data.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    if (!bio)
        return QByteArray();
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate)
        return QByteArray();
    QByteArray id;
    // keyId points into the certificate, so the bytes are copied before X509_free(). The bytes
    // 0x0a 0xff come out as "0a:ff".
    if (const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(certificate))
        id = QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)), ASN1_STRING_length(keyId));
    X509_free(certificate);
    return id.toHex(':');
}

QByteArray encodeCertificateList(const QByteArrayList& certificates)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The fixed stream version keeps stored rows readable when the Qt default changes;
    // decodeCertificateList() has to use the same one.
    stream.setVersion(ApiV2::kRecordStreamVersion);
    stream << certificates;
    return bytes;
}

// A list that cannot be read whole reads as empty.
bool decodeCertificateList(const QByteArray& bytes, QByteArrayList& certificates)
{
    QDataStream stream(bytes);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    if (ApiV2::readByteArrayList(stream, certificates))
        return true;
    // Drops the entries that were read before the failure, so a caller never works with part of a
    // list.
    certificates.clear();
    return false;
}

QByteArray encodeDevicesInfo(const ApiV2::CertificatesInfo& info)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(ApiV2::kRecordStreamVersion);
    ApiV2::writeDevicesInfo(stream, info);
    return bytes;
}

// Fills the placeholders of outInsertStatement() for both writers of the outgoing table; a column
// added there needs its binding here.
void bindOutRow(QSqlQuery& query, qint64 chatId, quint64 knownCertsHash, const QByteArray& key,
                const QByteArray& aad, qint64 timeStamp, const QByteArray& encodedPublicHeader,
                const QByteArray& knownCertificates, const QByteArray& devicesInfo)
{
    query.bindValue(QStringLiteral(":chatId"), chatId);
    // Unsigned decimal text: an INTEGER column would turn hashes above 2^63 negative.
    query.bindValue(QStringLiteral(":knownCertsHash"), QString::number(knownCertsHash));
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":aad"), aad);
    query.bindValue(QStringLiteral(":timeStamp"), timeStamp);
    // The column is NOT NULL and needs a value, though nothing in this class reads it back.
    query.bindValue(QStringLiteral(":minVersion"), 0);
    query.bindValue(QStringLiteral(":encodedPublicHeader"), encodedPublicHeader);
    query.bindValue(QStringLiteral(":knownCertificates"), knownCertificates);
    query.bindValue(QStringLiteral(":devicesInfo"), devicesInfo);
}

}  // namespace

LocalCachedCertificatesStorage::LocalCachedCertificatesStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : LocalCachedCertificatesStorageInterface(std::move(database), QStringLiteral("LocalCachedCertificatesStorage"))
    , inTableName_(QStringLiteral("ChatKeysCacheIn"))
    , outTableName_(QStringLiteral("ChatKeysCacheOut"))
{
    // Registers the two types by name, which Qt needs to carry them as arguments or results of
    // queued calls between threads.
    qRegisterMetaType<ApiV2::CertificatesInfo>("CertificatesInfo");
    qRegisterMetaType<ApiV2::CachedPublicHeaderInfo>("CachedPublicHeaderInfo");
    if (thread)
        moveToThread(thread.get());
}

LocalCachedCertificatesStorage::~LocalCachedCertificatesStorage() = default;

// Returns a default-constructed info when the chat has no row or the select fails. Chat id 0
// yields the own row, in which key, aad and encodedPublicHeader hold just the filler "0" from
// updateOwnCertificatesInfo().
ApiV2::CertificatesInfo LocalCachedCertificatesStorage::getCachedCertificatesInfoByChatId(qlonglong localChatId)
{
    QSqlQuery& query = preparedQuery(getOutQuery_, database_,
                                     QStringLiteral("SELECT * FROM ") + outTableName_
                                         + QStringLiteral(" WHERE chatId = :chatId"));
    query.bindValue(QStringLiteral(":chatId"), localChatId);
    ApiV2::CertificatesInfo info;
    if (!exec(query)) {
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR:" << query.lastError().text();
        query.finish();
        return info;
    }
    // chatId is the primary key, so there is one row at most.
    if (query.next()) {
        info.chatId = query.value(QStringLiteral("chatId")).toLongLong();
        info.key = query.value(QStringLiteral("key")).toByteArray();
        info.aad = query.value(QStringLiteral("aad")).toByteArray();
        info.timeStamp = query.value(QStringLiteral("timeStamp")).toLongLong();
        info.encodedPublicHeader = query.value(QStringLiteral("encodedPublicHeader")).toByteArray();
        // A list that cannot be decoded does not void the entry: it is logged, the certificates
        // stay empty and the other columns are still returned.
        QByteArrayList certificates;
        if (!decodeCertificateList(query.value(QStringLiteral("knownCertificates")).toByteArray(), certificates))
            qCWarning(lcKeyCacheStorage) << objectName() << "knownCertificates undecodable, chat id:" << info.chatId;
        // The hash always follows the list; the stored text is not read.
        info.setCertificates(certificates);
        QDataStream devices(query.value(QStringLiteral("devicesInfo")).toByteArray());
        devices.setVersion(ApiV2::kRecordStreamVersion);
        ApiV2::readDevicesInfo(devices, info);
    }
    // The statement outlives this call; left active, the SELECT would keep SQLite's read lock and
    // could block later writes.
    query.finish();
    return info;
}

ApiV2::CachedPublicHeaderInfo LocalCachedCertificatesStorage::getPublicHeaderInfoByHeaderHash(
    const QByteArray& headerHash)
{
    ApiV2::CachedPublicHeaderInfo info;
    // The hash must be exactly 32 bytes. Anything else returns an empty info before memory or the
    // table is asked.
    if (headerHash.size() != 32) {
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR: bad header hash size:" << headerHash.size();
        return info;
    }
    const auto known = knownHeaders_.constFind(headerHash);
    if (known != knownHeaders_.constEnd())
        return known.value();
    QSqlQuery& query = preparedQuery(getInQuery_, database_,
                                     QStringLiteral("SELECT * FROM ") + inTableName_
                                         + QStringLiteral(" WHERE headerHash = :headerHash"));
    query.bindValue(QStringLiteral(":headerHash"), headerHash);
    if (!exec(query)) {
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR:" << query.lastError().text();
    } else if (query.next()) {
        info.headerHash = query.value(QStringLiteral("headerHash")).toByteArray();
        info.aad = query.value(QStringLiteral("aad")).toByteArray();
        info.key = query.value(QStringLiteral("key")).toByteArray();
        info.timeStamp = query.value(QStringLiteral("timeStamp")).toLongLong();
    }
    query.finish();
    // Only a complete entry is remembered. A miss is not, so a later call for the same hash asks
    // the table again.
    if (info.isComplete())
        rememberHeader(info);
    return info;
}

void LocalCachedCertificatesStorage::rememberHeader(const ApiV2::CachedPublicHeaderInfo& info)
{
    // At the limit a new header empties the whole map: with 64 entries held, the 65th leaves a map
    // of one. Dropped entries cost only another select, since their rows remain in the table.
    // Renewing a header already held removes nothing.
    if (knownHeaders_.size() >= kKnownHeadersLimit && !knownHeaders_.contains(info.headerHash))
        knownHeaders_.clear();
    knownHeaders_.insert(info.headerHash, info);
}

bool LocalCachedCertificatesStorage::updatePublicHeaderInfo(const ApiV2::CachedPublicHeaderInfo& info)
{
    qCCritical(lcKeyCacheStorage) << objectName() << "updatePublicHeaderInfo"
                                  << "headerHash:" << info.headerHash.toHex();
    // Refused before the statement is touched, so an incomplete entry can neither replace a good
    // row nor enter knownHeaders_.
    if (!info.isComplete()) {
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR: public header info not valided";
        return false;
    }
    QSqlQuery& query = preparedQuery(
        updateInQuery_, database_,
        QStringLiteral("INSERT OR REPLACE INTO ") + inTableName_
            + QStringLiteral("(headerHash, key, aad, timeStamp) VALUES(:headerHash, :key, :aad, :timeStamp )"));
    query.bindValue(QStringLiteral(":headerHash"), info.headerHash);
    query.bindValue(QStringLiteral(":key"), info.key);
    query.bindValue(QStringLiteral(":aad"), info.aad);
    query.bindValue(QStringLiteral(":timeStamp"), info.timeStamp);
    const bool result = exec(query);
    if (!result)
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR:" << query.lastError().text();
    query.finish();
    // Memory follows the table: a stored entry replaces the remembered one, and after a failed
    // write the entry is forgotten so that the next lookup reads what the table really holds.
    if (result)
        rememberHeader(info);
    else
        knownHeaders_.remove(info.headerHash);
    return result;
}

// chatId is the primary key, so REPLACE swaps the whole previous row of a chat and there is never
// a second one. The names after VALUES must match those in bindOutRow().
QString LocalCachedCertificatesStorage::outInsertStatement() const
{
    return QStringLiteral("INSERT OR REPLACE INTO ") + outTableName_
           + QStringLiteral("(chatId, knownCertsHash, key, aad, timeStamp, minVersion, encodedPublicHeader, "
                            "knownCertificates, devicesInfo) VALUES(:chatId, :knownCertsHash, :key, :aad, "
                            ":timeStamp, :minVersion, :encodedPublicHeader, :knownCertificates, :devicesInfo )");
}

bool LocalCachedCertificatesStorage::updateChatCertificatesInfo(const ApiV2::CertificatesInfo& certificatesInfo)
{
    // The full check whatever the caller's header-only flag says: a
    // header-only entry for chat id 0 would replace the own certificates.
    ApiV2::CertificatesInfo checked = certificatesInfo;
    checked.headerOnly = false;
    if (!checked.isValid()) {
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR: certs info not valided";
        return false;
    }
    QSqlQuery& query = preparedQuery(updateOutQuery_, database_, outInsertStatement());
    // Binds the caller's info; the checked copy differs from it only in the headerOnly flag.
    bindOutRow(query, certificatesInfo.chatId, certificatesInfo.knownCertsHash, certificatesInfo.key,
               certificatesInfo.aad, certificatesInfo.timeStamp, certificatesInfo.encodedPublicHeader,
               encodeCertificateList(certificatesInfo.knownCertificates), encodeDevicesInfo(certificatesInfo));
    const bool result = exec(query);
    if (!result)
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR:" << query.lastError().text();
    query.finish();
    return result;
}

bool LocalCachedCertificatesStorage::updateOwnCertificatesInfo(qulonglong hashOfKnownCertificates,
                                                               const QByteArrayList& knownCertificatesV2)
{
    // Parsing each certificate for its key identifier serves the log alone, so it is skipped
    // unless debug output is on.
    if (lcKeyCacheStorage().isDebugEnabled()) {
        for (int i = 0; i < knownCertificatesV2.size(); ++i)
            qCDebug(lcKeyCacheStorage) << objectName() << "updateOwnCertificatesInfo"
                                       << "Cert Number:" << i << "Cert subjectKeyId:"
                                       << certificateSubjectKeyId(knownCertificatesV2.at(i));
        qCDebug(lcKeyCacheStorage) << objectName() << "updateOwnCertificatesInfo"
                                   << "knownCertsHash:" << QStringLiteral("0x%1").arg(hashOfKnownCertificates, 0, 16);
    }
    // The own row has a meaningful hash, time and certificate list only, but the other text
    // columns are NOT NULL and need some filler.
    const QByteArray placeholder("0");
    QSqlQuery& query = preparedQuery(updateOwnQuery_, database_, outInsertStatement());
    // The hash is stored as the caller gave it and is not compared with the list.
    bindOutRow(query, kOwnRowChatId, hashOfKnownCertificates, placeholder, placeholder,
               QDateTime::currentMSecsSinceEpoch(), placeholder, encodeCertificateList(knownCertificatesV2),
               placeholder);
    const bool result = exec(query);
    if (!result)
        qCCritical(lcKeyCacheStorage) << objectName() << "ERROR: update own certs " << query.lastError().text();
    query.finish();
    return result;
}

// Returns 0 when there is no own row, the select fails or the text is no number. The column holds
// unsigned decimal text, so 2^63 is stored as "9223372036854775808" and toULongLong() restores it
// exactly.
qulonglong LocalCachedCertificatesStorage::getOwnCertificatesKnownHash()
{
    QSqlQuery& query = preparedQuery(ownHashQuery_, database_,
                                     QStringLiteral("SELECT knownCertsHash FROM ") + outTableName_
                                         + QStringLiteral(" WHERE chatId = :chatId"));
    query.bindValue(QStringLiteral(":chatId"), kOwnRowChatId);
    qulonglong hash = 0;
    if (!exec(query))
        qCDebug(lcKeyCacheStorage) << objectName() << "ERROR: cant select known hash" << query.lastError().text();
    else if (query.next())
        hash = query.value(0).toString().toULongLong();
    query.finish();
    return hash;
}

bool LocalCachedCertificatesStorage::clearTable(const QString& tableName)
{
    QSqlQuery query(database_);
    // A table name cannot be a bound value in SQL, so it is joined into the text. The callers pass
    // one of the two constant member names. Clearing a table that is already empty succeeds.
    query.prepare(QStringLiteral("DELETE FROM ") + tableName);
    const bool result = exec(query);
    if (!result)
        qCDebug(lcKeyCacheStorage) << objectName() << "delete error:" << query.lastError().text();
    query.finish();
    return result;
}

// This removes the own row too: getOwnCertificatesKnownHash() returns 0 until
// updateOwnCertificatesInfo() writes it again.
bool LocalCachedCertificatesStorage::clearAllOutCache()
{
    qCCritical(lcKeyCacheStorage) << objectName() << "clearAllOutCache";
    return clearTable(outTableName_);
}

bool LocalCachedCertificatesStorage::clearAllInCache()
{
    // Memory goes first and regardless of the delete's result; otherwise lookups would still be
    // answered from here after the rows are gone.
    knownHeaders_.clear();
    return clearTable(inTableName_);
}

void LocalCachedCertificatesStorage::doDeinitialize()
{
    // Remembered keys must not answer lookups once the storage is shut down, so they are dropped
    // before the base does its part.
    knownHeaders_.clear();
    LocalCachedCertificatesStorageInterface::doDeinitialize();
}

bool LocalCachedCertificatesStorage::migrate(int fromVersion)
{
    // Older rows were made for another key layout: send with new keys.
    if (fromVersion < 2)
        clearAllOutCache();
    return true;
}

int LocalCachedCertificatesStorage::version() const
{
    // Tied to the limit in migrate(): a database recorded as version 2 keeps its outgoing rows.
    return 2;
}

QStringList LocalCachedCertificatesStorage::createTablesQueries() const
{
    // knownCertsHash is TEXT to keep the unsigned decimal form. SQLite does not enforce the
    // lengths in VARCHAR(32) or VARCHAR(16), so size checks have to be made in code, and it stores
    // byte arrays bound to TEXT columns unchanged.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + outTableName_
                + QStringLiteral("(chatId INTEGER PRIMARY KEY NOT NULL,knownCertsHash TEXT NOT NULL,key VARCHAR(32) "
                                 "NOT NULL,aad VARCHAR(16) NOT NULL,timeStamp INTEGER NOT NULL,minVersion INTEGER NOT "
                                 "NULL,encodedPublicHeader TEXT NOT NULL,knownCertificates TEXT NOT NULL,devicesInfo "
                                 "TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS ") + inTableName_
                + QStringLiteral("(headerHash VARCHAR(32) PRIMARY KEY NOT NULL,key VARCHAR(32) NOT NULL,aad "
                                 "VARCHAR(16) NOT NULL,timeStamp INTEGER NOT NULL)")};
}

}  // namespace CoreApi
