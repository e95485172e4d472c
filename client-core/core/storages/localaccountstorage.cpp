/*
 * Keeps the own account, its credential and its generations of key pairs in SQL tables, and the
 * sign-in and registration values in one section of the settings storage. Writing the account runs
 * in a transaction and then reads everything back through loadAccount, which joins the three
 * tables and the test mark into one value. The SQL rows hang on the account row with id 1, so
 * saveAccount has to come before keys are stored when foreign keys are enforced. Session values
 * bypass the SQL code here and pass through readSession and writeSession.
 */
#include "localaccountstorage.h"

#include "core/storages/localsettingsstorage.h"
#include "core/storages/storagestatements.h"
#include "core/utils/certificateutils.h"
#include "core/utils/dcheckmessage.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <openssl/rand.h>

#include <cstring>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcAccountStorage, "c.accnt.st")

const char kAccountSessionSection[] = "Session:UNIQUESESSION";

// The statements use IF NOT EXISTS, so editing a column here changes nothing in a database that
// already has the table; such a change also needs a migration step and a higher version().
const char kCreateAccounts[] =
    "CREATE TABLE IF NOT EXISTS Accounts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,contactId INTEGER NOT "
    "NULL,deviceHash INTEGER,deviceUniqueHash BLOB,deviceName TEXT,serverAddress "
    "TEXT,UNIQUE(deviceHash),UNIQUE(contactId),FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE)";
// The hash of the lower-cased credential is the primary key, so saving the same credential again
// replaces its row instead of adding a second one.
const char kCreateAccountCredentials[] =
    "CREATE TABLE IF NOT EXISTS AccountCredentials(hash BLOB PRIMARY KEY NOT NULL,accountId INTEGER NOT "
    "NULL,original TEXT,type INTEGER NOT NULL,FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE)";
// reqId is unique: inserting a second key row with a number already in the table fails, and the
// callers report that as false.
const char kCreateAccountKeys[] =
    "CREATE TABLE IF NOT EXISTS AccountKeys(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,accountId INTEGER NOT "
    "NULL,reqId INTEGER,loginPrivKey BLOB,encPrivKey BLOB,state INTEGER,loginCert BLOB,encCert "
    "BLOB,UNIQUE(reqId),FOREIGN KEY(accountId) REFERENCES Accounts(id) ON UPDATE CASCADE ON DELETE CASCADE)";

const char* certificateStateName(CoreApi::CertificateState state)
{
    switch (state) {
    case CoreApi::CertificateState::New:
        return "New";
    case CoreApi::CertificateState::Current:
        return "Current";
    case CoreApi::CertificateState::Expired:
        return "Expired";
    }
    // Reached when the number read from the table matches no enumerator, since loadAccount casts
    // the stored integer without checking it.
    return "::CoreApi::CertificateState(<Invalid>)";
}

// Gives an empty id both for an empty PEM text and for one that does not parse, so a damaged
// certificate does not stop the account from loading.
QByteArray certificateKeyId(const QByteArray& pem)
{
    if (pem.isEmpty())
        return {};
    const CertificateUtils::X509Ptr certificate = CertificateUtils::x509FromPem(pem);
    if (!certificate)
        return {};
    return CertificateUtils::subjectKeyId(certificate.get());
}

}  // namespace

LocalAccountStorage::LocalAccountStorage(std::shared_ptr<QThread> thread, QSqlDatabase database,
                                         std::shared_ptr<LocalSettingsStorage> settingsStorage)
    : LocalAccountStorageInterface(std::move(database)), settingsStorage_(std::move(settingsStorage))
{
    // Registered by name so that these types can travel as arguments and results of queued calls
    // when the caller is on another thread.
    qRegisterMetaType<_Account>("_Account");
    qRegisterMetaType<_KeyPair>("_KeyPair");
    qRegisterMetaType<DeviceIdentity>("DeviceIdentity");
    qRegisterMetaType<CoreApi::CertificateState>("CoreApi::CertificateState");
    // Only the raw pointer is used and the shared one is not kept, so the caller has to keep the
    // thread alive as long as this object works on it.
    if (thread)
        moveToThread(thread.get());
}

LocalAccountStorage::~LocalAccountStorage() = default;

int LocalAccountStorage::version() const { return 3; }

QStringList LocalAccountStorage::createTablesQueries() const
{
    return {QString::fromLatin1(kCreateAccounts), QString::fromLatin1(kCreateAccountCredentials),
            QString::fromLatin1(kCreateAccountKeys)};
}

QDateTime LocalAccountStorage::currentDateTime() const { return QDateTime::currentDateTime(); }

qint64 LocalAccountStorage::randomNumber() const
{
    unsigned char bytes[sizeof(qint64)] = {};
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        qCDebug(lcAccountStorage) << "random source failed";
    qint64 value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// Turns the random number into one that is never positive: 7 becomes -7, and -7 stays. A generated
// id therefore cannot collide with a positive one handed in by a caller.
qint64 LocalAccountStorage::randomReqId() const
{
    // -|x| of the lowest value has no signed form: draw again.
    qint64 value = randomNumber();
    while (value == std::numeric_limits<qint64>::min())
        value = randomNumber();
    return value < 0 ? value : -value;
}

// Returns a default account when there is no account row or when one of the three queries fails,
// never a half-filled one. Queries are finished on each way out, because a SELECT left active
// keeps its read lock on the SQLite database and can hold up later writes.
_Account LocalAccountStorage::loadAccount()
{
    QSqlQuery& accounts = preparedQuery(selectAccountsQuery_, database_, QStringLiteral("SELECT * FROM Accounts"));
    if (!exec(accounts) || !accounts.next()) {
        accounts.finish();
        return {};
    }
    _Account account;
    const QSqlRecord record = accounts.record();
    account.id = accounts.value(record.indexOf(QStringLiteral("id"))).toLongLong();
    account.contactId = accounts.value(record.indexOf(QStringLiteral("contactId"))).toLongLong();
    // SQLite integers are signed 64-bit. The cast keeps the bits, so a stored -1 reads as
    // 18446744073709551615.
    account.deviceHash = static_cast<quint64>(accounts.value(record.indexOf(QStringLiteral("deviceHash"))).toLongLong());
    account.deviceName = accounts.value(record.indexOf(QStringLiteral("deviceName"))).toString();
    account.deviceUniqueHash = accounts.value(record.indexOf(QStringLiteral("deviceUniqueHash"))).toByteArray();

    // The order by state carries over to both key lists, so pairs with the lowest state number
    // come first.
    QSqlQuery& keys = preparedQuery(
        selectKeysQuery_, database_,
        QStringLiteral("SELECT encPrivKey, loginPrivKey, encCert, loginCert, state, reqId FROM AccountKeys ORDER BY state"));
    if (!exec(keys)) {
        keys.finish();
        accounts.finish();
        return {};
    }
    while (keys.next()) {
        const auto state = static_cast<CoreApi::CertificateState>(keys.value(4).toInt());
        const qint64 reqId = keys.value(5).toLongLong();
        _KeyPair enc{reqId, state, keys.value(0).toByteArray(), keys.value(2).toByteArray(), {}};
        _KeyPair login{reqId, state, keys.value(1).toByteArray(), keys.value(3).toByteArray(), {}};
        // An imported row has no encryption key or certificate. Its encryption pair then stays
        // empty, with an empty subject key id.
        enc.subjectKeyId = certificateKeyId(enc.certificate);
        if (!login.certificate.isEmpty()) {
            login.subjectKeyId = certificateKeyId(login.certificate);
            qCDebug(lcAccountStorage) << "LocalAccountStorage::loginKeyPair.subjectKeyId"
                                      << login.subjectKeyId.toHex(':') << "state:" << certificateStateName(state);
        }
        // Both lists grow by one entry per row, even when one half is empty, so the same index in
        // each refers to the same reqId.
        account.encKeyPairs.append(enc);
        account.loginKeyPairs.append(login);
    }
    keys.finish();

    QSqlQuery& credentials =
        preparedQuery(selectCredentialsQuery_, database_, QStringLiteral("SELECT * FROM AccountCredentials"));
    if (!exec(credentials)) {
        DCHECK(false) << "There is no credentials";
        credentials.finish();
        accounts.finish();
        return {};
    }
    // Only the first row is used. Without any row the credential fields keep their defaults and
    // the account is still returned; only a failed query gives up.
    if (credentials.next()) {
        account.credential = credentials.value(QStringLiteral("original")).toString();
        account.credentialType = credentials.value(QStringLiteral("type")).toUInt();
    }
    credentials.finish();

    // Asks the account query for a second row, which is why that query stays active until here and
    // is finished only afterwards.
    DCHECK(!accounts.next()) << "Must exist only one";
    accounts.finish();
    // The mark comes from the session settings, not from the tables, so clearSessionValues also
    // affects what later loads return.
    account.testMark = getTestMark();
    return account;
}

// Stores the account row and its credential in one transaction, then returns what loadAccount
// reads back, including key pairs already in the table. A default account means that nothing was
// stored, or that reading back failed.
_Account LocalAccountStorage::saveAccount(qint64 contactId, const QString& credential, const DeviceIdentity& device,
                                          uint credentialType)
{
    transaction();
    QSqlQuery& account = preparedQuery(
        insertAccountQuery_, database_,
        QStringLiteral("INSERT OR REPLACE INTO Accounts(id,  contactId, deviceHash, deviceUniqueHash, deviceName) "
                       "VALUES(:id,:contactId,:deviceHash,:deviceUniqueHash,:deviceName)"));
    // The fixed id makes a second save replace the row rather than add one. In SQLite a replace
    // deletes the old row first, so with foreign keys enforced the cascade also removes the
    // credentials and keys that refer to it.
    account.bindValue(QStringLiteral(":id"), 1);
    account.bindValue(QStringLiteral(":contactId"), contactId);
    account.bindValue(QStringLiteral(":deviceHash"), device.deviceHash);
    account.bindValue(QStringLiteral(":deviceUniqueHash"), device.deviceUniqueHash);
    account.bindValue(QStringLiteral(":deviceName"), device.deviceName);
    if (!exec(account)) {
        rollback();
        account.finish();
        return {};
    }
    // Lower-casing before hashing gives "User@Host" and "user@host" the same key. The column named
    // original holds the lower-cased text too, not the spelling passed in.
    const QString lower = credential.toLower();
    QSqlQuery& credentialInsert = preparedQuery(
        insertCredentialQuery_, database_,
        QStringLiteral("INSERT OR REPLACE INTO AccountCredentials(hash, accountId, original, type) VALUES(:hash, 1, "
                       ":original, :type)"));
    credentialInsert.bindValue(QStringLiteral(":hash"),
                               QCryptographicHash::hash(lower.toUtf8(), QCryptographicHash::Sha256));
    credentialInsert.bindValue(QStringLiteral(":original"), lower);
    credentialInsert.bindValue(QStringLiteral(":type"), credentialType);
    const bool executed = exec(credentialInsert);
    if (!executed)
        rollback();
    // The short circuit matters: after a failed insert the transaction is already rolled back and
    // must not be committed.
    const bool stored = executed && commitOrRollback();
    account.finish();
    credentialInsert.finish();
    return stored ? loadAccount() : _Account{};
}

// Adds a new key generation and retires the earlier ones in one transaction. When the insert
// fails, for example on a reqId already present, the rollback gives the old rows their former
// states back, so the account does not lose its usable keys.
bool LocalAccountStorage::updateAccountKeysAndCertificates(const QByteArray& loginPrivKey,
                                                           const QByteArray& encPrivKey, const QByteArray& loginCert,
                                                           const QByteArray& encCert, qint64 reqId)
{
    // -1 is the request for a generated number; other values are stored as given.
    if (reqId == -1)
        reqId = randomReqId();
    transaction();
    {
        // The update has no WHERE clause, so it has to run before the insert or it would change
        // the new row as well. The inner block destroys this query before the insert and the
        // commit.
        QSqlQuery expire(database_);
        if (!expire.exec(QStringLiteral("UPDATE AccountKeys SET state = 2")))
            qCDebug(lcAccountStorage) << "UNABLE TO UPDATE OLD KEYS STATE";
    }
    if (!insertKeysQuery_)
        insertKeysQuery_ = std::make_unique<QSqlQuery>(database_);
    // Only the query object is kept between calls; the statement is prepared again each time.
    QSqlQuery& insert = *insertKeysQuery_;
    insert.prepare(QStringLiteral("INSERT INTO AccountKeys (accountId, loginPrivKey, encPrivKey, loginCert, encCert, "
                                  "state, reqId)VALUES( 1,       :loginPrivKey,:encPrivKey,:loginCert,:encCert,:state,"
                                  ":reqId)"));
    insert.bindValue(QStringLiteral(":loginPrivKey"), loginPrivKey);
    insert.bindValue(QStringLiteral(":encPrivKey"), encPrivKey);
    insert.bindValue(QStringLiteral(":loginCert"), loginCert);
    insert.bindValue(QStringLiteral(":encCert"), encCert);
    insert.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::New));
    insert.bindValue(QStringLiteral(":reqId"), reqId);
    if (exec(insert)) {
        insert.finish();
        return commitOrRollback();
    }
    qCDebug(lcAccountStorage) << "LocalAccountStorage::updateAccountKeysAndCertificates error in queryUpdAccKeys_"
                              << insert.lastError().text();
    rollback();
    insert.finish();
    return false;
}

// True means that the statement ran. It is also returned when no row has this reqId, so it does
// not prove that a key changed. The state is written without a range check.
bool LocalAccountStorage::setAccountKeysState(qint64 reqId, int state)
{
    if (!updateKeysStateQuery_)
        updateKeysStateQuery_ = std::make_unique<QSqlQuery>(database_);
    QSqlQuery& update = *updateKeysStateQuery_;
    update.prepare(QStringLiteral("UPDATE AccountKeys SET state=:state WHERE reqId=:reqId"));
    update.bindValue(QStringLiteral(":state"), state);
    update.bindValue(QStringLiteral(":reqId"), reqId);
    const bool result = exec(update);
    update.finish();
    return result;
}

// Adds a login key without an encryption key and leaves the states of the existing rows alone. It
// is stored as Expired, so it does not appear as a new generation. A single statement needs no
// transaction of its own.
bool LocalAccountStorage::insertImportedAccountKeyAndCertificate(const QByteArray& loginPrivKey,
                                                                 const QByteArray& loginCert)
{
    QSqlQuery insert(database_);
    insert.prepare(QStringLiteral("INSERT INTO AccountKeys (accountId, loginPrivKey, loginCert, state, reqId) VALUES( "
                                  "1,       :loginPrivKey,:loginCert,:state,:reqId)"));
    insert.bindValue(QStringLiteral(":loginPrivKey"), loginPrivKey);
    insert.bindValue(QStringLiteral(":loginCert"), loginCert);
    insert.bindValue(QStringLiteral(":state"), static_cast<int>(CoreApi::CertificateState::Expired));
    insert.bindValue(QStringLiteral(":reqId"), randomReqId());
    if (!exec(insert)) {
        qCDebug(lcAccountStorage)
            << "LocalAccountStorage::insertImportedAccountKeyAndCertificate error in queryUpdAccKeys_"
            << insert.lastError().text();
        return false;
    }
    return true;
}

// Removes all key generations but leaves the account and credential rows. A failure is only
// logged, so the caller does not learn of it.
void LocalAccountStorage::deleteAccountKeys()
{
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("DELETE FROM AccountKeys")))
        qCDebug(lcAccountStorage) << "UNABLE TO UPDATE DELETE Account Keys";
}

QVariant LocalAccountStorage::readSession(const QString& key)
{
    return settingsStorage_->getValue(QString::fromLatin1(kAccountSessionSection), key);
}

void LocalAccountStorage::writeSession(const QString& key, const QVariant& value)
{
    settingsStorage_->setValue(QString::fromLatin1(kAccountSessionSection), key, value, false);
}

// A missing or unreadable end date means no session, and nothing is cleared then. A passed one is
// cleared together with the temporary password, so this check can change the stored values.
bool LocalAccountStorage::isRegisterSessionValid()
{
    const QVariant stored = readSession(QStringLiteral("RegSessionEndDate"));
    const QDateTime endDate = stored.toDateTime();
    if (stored.isNull() || !endDate.isValid())
        return false;
    const QDateTime now = currentDateTime();
    qCDebug(lcAccountStorage) << "Check if register session invalidated cur time: "
                              << now.toString(Qt::ISODateWithMs) << " invalidation date: "
                              << endDate.toString(Qt::ISODateWithMs);
    // The end itself still counts as valid: with an end at 12:00:00.000 the session holds at that
    // instant and is cleared at 12:00:00.001.
    if (endDate < now) {
        clearRegisterSession(true);
        return false;
    }
    return true;
}

// Writing a null value marks an entry as absent; isRegisterSessionValid tests the end date for
// exactly that. The two code times stay as they are. Pass false to keep the temporary password for
// a following session.
void LocalAccountStorage::clearRegisterSession(bool alsoTmpPassword)
{
    if (alsoTmpPassword)
        writeSession(QStringLiteral("RegSessionTmpPasswd"), QVariant());
    writeSession(QStringLiteral("RegSessionEndDate"), QVariant());
    writeSession(QStringLiteral("RegSessionIDKey"), QVariant());
}

// Drops the whole section, not just the registration: salt, test mark, current credential, login
// check date and the TLS tickets go as well.
void LocalAccountStorage::clearSessionValues()
{
    settingsStorage_->clearSection(QString::fromLatin1(kAccountSessionSection));
}

void LocalAccountStorage::setRegRepeatAuthorization(bool value)
{
    writeSession(QStringLiteral("RegRepeatAutorizKey"), value);
}

bool LocalAccountStorage::getRegRepeatAuthorization() { return readSession(QStringLiteral("RegRepeatAutorizKey")).toBool(); }

// Works in one direction: there is no call that sets it back to false, and only clearing the
// section removes it.
void LocalAccountStorage::setAccountNamePublished() { writeSession(QStringLiteral("__AccountNamePublished"), true); }

bool LocalAccountStorage::getAccountNamePublished()
{
    return readSession(QStringLiteral("__AccountNamePublished")).toBool();
}

void LocalAccountStorage::setRegSessionTmpPassword(const QString& password)
{
    writeSession(QStringLiteral("RegSessionTmpPasswd"), password);
}

QString LocalAccountStorage::getRegSessionTmpPassword()
{
    return readSession(QStringLiteral("RegSessionTmpPasswd")).toString();
}

// Type and text form a pair and are written together. Unlike in saveAccount, the text keeps its
// upper and lower case.
void LocalAccountStorage::setCurrentCredential(int type, const QString& credential)
{
    writeSession(QStringLiteral("CurrentCredential"), type);
    writeSession(QStringLiteral("CurrentCredentialOrigin"), credential);
}

int LocalAccountStorage::getCurrentCredential() { return readSession(QStringLiteral("CurrentCredential")).toInt(); }

QString LocalAccountStorage::getCurrentCredentialOrigin()
{
    return readSession(QStringLiteral("CurrentCredentialOrigin")).toString();
}

void LocalAccountStorage::setTestMark(int mark) { writeSession(QStringLiteral("TestMark"), mark); }

quint8 LocalAccountStorage::getTestMark()
{
    // Keeps the low 8 bits of the stored number, so a mark of 300 reads back as 44; marks should
    // lie between 0 and 255.
    return static_cast<quint8>(readSession(QStringLiteral("TestMark")).toUInt() & 0xff);
}

QDateTime LocalAccountStorage::getRegSessionCodeValidTill()
{
    return readSession(QStringLiteral("RegSessionCodeValidTill")).toDateTime();
}

void LocalAccountStorage::setSalt(qint64 salt) { writeSession(QStringLiteral("Salt"), salt); }

qint64 LocalAccountStorage::getSalt() { return readSession(QStringLiteral("Salt")).toLongLong(); }

// Takes the time from currentDateTime, the same overridable clock that the session check uses.
void LocalAccountStorage::setLastCheckLoginDate() { writeSession(QStringLiteral("LastCheckLoginDateKey"), currentDateTime()); }

QDateTime LocalAccountStorage::getLastCheckLoginDate()
{
    return readSession(QStringLiteral("LastCheckLoginDateKey")).toDateTime();
}

// The four values are separate writes without a transaction. Only endDate decides
// isRegisterSessionValid; the two code times are just stored for the callers to compare. The
// temporary password is not touched.
void LocalAccountStorage::setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                                          const QDateTime& codeValidTill,
                                                          const QDateTime& codeChangePossibleFrom)
{
    writeSession(QStringLiteral("RegSessionIDKey"), sessionId);
    writeSession(QStringLiteral("RegSessionEndDate"), endDate);
    writeSession(QStringLiteral("RegSessionCodeValidTill"), codeValidTill);
    writeSession(QStringLiteral("RegSessionCodeChangePossibleFrom"), codeChangePossibleFrom);
}

void LocalAccountStorage::setRegSessionCodeChangePossibleFrom(const QDateTime& date)
{
    writeSession(QStringLiteral("RegSessionCodeChangePossibleFrom"), date);
}

QDateTime LocalAccountStorage::getRegSessionCodeChangePossibleFrom()
{
    return readSession(QStringLiteral("RegSessionCodeChangePossibleFrom")).toDateTime();
}

QByteArray LocalAccountStorage::getRegSessionId() { return readSession(QStringLiteral("RegSessionIDKey")).toByteArray(); }

// The ticket and its end time are stored side by side, and the getter returns the ticket even
// after that time. Callers have to compare the matching ValidTill value before they use it.
void LocalAccountStorage::setTlsSessionTicketFrontend(const QByteArray& ticket, const QDateTime& validTill)
{
    writeSession(QStringLiteral("TlsSessionTicketFrontend"), ticket);
    writeSession(QStringLiteral("TlsSessionTicketFrontendValidTill"), validTill);
}

void LocalAccountStorage::setTlsSessionTicketSmapi(const QByteArray& ticket, const QDateTime& validTill)
{
    writeSession(QStringLiteral("TlsSessionTicketSmapi"), ticket);
    writeSession(QStringLiteral("TlsSessionTicketSmapiValidTill"), validTill);
}

QByteArray LocalAccountStorage::getTlsSessionTicketFrontend()
{
    return readSession(QStringLiteral("TlsSessionTicketFrontend")).toByteArray();
}

QByteArray LocalAccountStorage::getTlsSessionTicketSmapi()
{
    return readSession(QStringLiteral("TlsSessionTicketSmapi")).toByteArray();
}

QDateTime LocalAccountStorage::getTlsSessionTicketFrontendValidTill()
{
    return readSession(QStringLiteral("TlsSessionTicketFrontendValidTill")).toDateTime();
}

QDateTime LocalAccountStorage::getTlsSessionTicketSmapiValidTill()
{
    return readSession(QStringLiteral("TlsSessionTicketSmapiValidTill")).toDateTime();
}
