#include "settings.h"

#include "core/storages/storagestatements.h"
#include "core/utils/dcheckmessage.h"
#include "core/utils/threadsanitizer.h"
#include "messenger/jsonobjectreader.h"

#include <QDataStream>
#include <QFile>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <climits>

namespace zorvek::settings {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "c.stngs.ut")

// The stream format of stored values; files written by earlier builds use it.
constexpr QDataStream::Version kSettingsStreamVersion = QDataStream::Qt_5_4;

const char kSettingsCreateTable[] = "CREATE TABLE IF NOT EXISTS Settings( key TEXT, value TEXT)";
const char kSettingsCreateIndex[] = "CREATE UNIQUE INDEX IF NOT EXISTS SettingsKeyIndex ON Settings (key);";
const char kSettingsSelect[] = "SELECT value FROM Settings WHERE key = :key;";
const char kSettingsReplace[] = "REPLACE INTO Settings (key, value) VALUES (:key, :value);";

// Every JSON number becomes a double, the type the values were always
// stored with; Qt would keep whole numbers as 64-bit integers.
QVariant jsonToVariant(const QJsonValue& value)
{
    if (value.isDouble())
        return QVariant(value.toDouble());
    return value.toVariant();
}

// Qt's reader of a list (and of the toolkit's own kinds built on lists, such
// as a polygon) reserves room for as many items as the count says before it
// reads one, so a damaged count asks for gigabytes, and it follows nested
// lists as deep as they go. The database lies unencrypted on disk: the stored
// form is walked first, and only a value whose every count its bytes bear
// out is handed to Qt. Only the kinds the store is given (numbers, texts,
// dates, lists, maps) are walked; a value of any other kind is refused.
class StoredValueWalk
{
public:
    explicit StoredValueWalk(QDataStream& stream)
        : stream_(stream)
    {
    }

    bool value(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        quint32 type = 0;
        qint8 isNull = 0;
        stream_ >> type >> isNull;
        if (stream_.status() != QDataStream::Ok)
            return false;
        switch (type) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return true;
        case QMetaType::Bool:
            return skip(1);
        case QMetaType::QChar:
            return skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::QTime:
            return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:  // streamed in double precision
        case QMetaType::QDate:
            return skip(8);
        case QMetaType::QDateTime:
            return dateTime();
        case QMetaType::QString:
            return text(Utf16);
        case QMetaType::QByteArray:
            return text(Bytes);
        case QMetaType::QStringList:
            return items(kLeastTextBytes, [this] { return text(Utf16); });
        case QMetaType::QByteArrayList:
            return items(kLeastTextBytes, [this] { return text(Bytes); });
        case QMetaType::QVariantList:
            return items(kLeastValueBytes, [this, depth] { return value(depth + 1); });
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return items(kLeastTextBytes + kLeastValueBytes,
                         [this, depth] { return text(Utf16) && value(depth + 1); });
        default:
            return false;
        }
    }

private:
    static constexpr int kMaxDepth = 32;
    static constexpr int kLeastTextBytes = 4;   // its length
    static constexpr int kLeastValueBytes = 5;  // its type and null flag

    bool skip(qint64 bytes) { return bytes <= INT_MAX && stream_.skipRawData(int(bytes)) == bytes; }

    enum TextKind { Bytes, Utf16 };

    // Qt refuses a string of an odd byte count without taking its bytes and
    // reads on from there: a walk that took them would part ways with it.
    bool text(TextKind kind)
    {
        quint32 length = 0;
        stream_ >> length;
        if (stream_.status() != QDataStream::Ok)
            return false;
        if (length == 0xffffffffu)
            return true;
        return (kind == Bytes || length % 2 == 0) && skip(length);
    }

    bool dateTime()
    {
        qint8 timeSpec = 0;
        if (!skip(12))
            return false;
        stream_ >> timeSpec;
        if (stream_.status() != QDataStream::Ok)
            return false;
        if (timeSpec == Qt::OffsetFromUTC)
            return skip(4);
        return timeSpec == Qt::LocalTime || timeSpec == Qt::UTC;
    }

    template <typename Item>
    bool items(int leastItemBytes, Item item)
    {
        quint32 count = 0;
        stream_ >> count;
        if (stream_.status() != QDataStream::Ok || count > stream_.device()->bytesAvailable() / leastItemBytes)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            if (!item())
                return false;
        }
        return true;
    }

    QDataStream& stream_;
};

}  // namespace

const char Settings::MigrationMarkerKey[] = "MIGRATION_FROM_JSON_FILE_TO_SQLITE_COMPETED";

Settings::Settings(const std::shared_ptr<QThread>& thread, const QString& jsonFilePath, QSqlDatabase database)
    : AbstractLocalStorage(std::move(database), QStringLiteral("Settings"))
    , jsonFilePath_(jsonFilePath)
    , tmpJsonFilePath_(jsonFilePath + QStringLiteral(".tmp"))
{
    if (thread)
        moveToThread(thread.get());
}

QString Settings::storedKey(const QString& key)
{
    QString stored = key;
    stored.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    stored.replace(QLatin1Char('\''), QStringLiteral("''"));
    stored.replace(QLatin1Char('\n'), QStringLiteral("\\\\n"));
    return stored;
}

QByteArray Settings::encodeValue(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kSettingsStreamVersion);
    stream << value;
    return bytes.toHex();
}

namespace {

bool readsBack(const QByteArray& bytes)
{
    QDataStream walked(bytes);
    walked.setVersion(kSettingsStreamVersion);
    return StoredValueWalk(walked).value(0);
}

}  // namespace

QVariant Settings::decodeValue(const QByteArray& stored)
{
    const QByteArray bytes = QByteArray::fromHex(stored);
    if (!readsBack(bytes)) {
        qCWarning(lcSettings) << "a stored value is damaged, read as missing; size:" << bytes.size();
        return QVariant();
    }
    QDataStream stream(bytes);
    stream.setVersion(kSettingsStreamVersion);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return QVariant();
    return value;
}

template <typename Call>
auto Settings::onOwnThread(Call call) -> decltype(call())
{
    if (!needsOwnThread())
        return call();
    decltype(call()) result{};
    // The blocking hand-off synchronises inside Qt, out of the thread
    // checker's sight.
    tsanRelease(&result);
    QMetaObject::invokeMethod(
        this,
        [&]() {
            tsanAcquire(&result);
            result = call();
            tsanRelease(&result);
        },
        Qt::BlockingQueuedConnection);
    tsanAcquire(&result);
    return result;
}

void Settings::getVariant(const QString& key, QVariant& value)
{
    value = onOwnThread([&]() {
        QVariant read;
        doGetVariant(key, read);
        return read;
    });
}

void Settings::doGetVariant(const QString& key, QVariant& value)
{
    value = QVariant();
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kSettingsSelect));
    query.bindValue(QStringLiteral(":key"), storedKey(key));
    if (!doExec(query)) {
        qCCritical(lcSettings) << objectName() << "getVariant" << query.lastError().text();
        return;
    }
    if (query.next())
        value = decodeValue(query.value(0).toByteArray());
    query.finish();
}

bool Settings::setVariant(const QString& key, const QVariant& value)
{
    return onOwnThread([&]() { return doSetVariant(key, value); });
}

bool Settings::doSetVariant(const QString& key, const QVariant& value)
{
    DCHECK(value.isValid()) << "Settings::setVariant invalid QVariant value";
    const QByteArray encoded = encodeValue(value);
    // A kind the read refuses would be stored as a success and read as missing.
    if (!readsBack(QByteArray::fromHex(encoded))) {
        qCWarning(lcSettings) << objectName() << "setVariant: a value of this kind is not stored:" << value.typeName();
        return false;
    }
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kSettingsReplace));
    query.bindValue(QStringLiteral(":value"), encoded);
    query.bindValue(QStringLiteral(":key"), storedKey(key));
    if (!doExec(query)) {
        qCCritical(lcSettings) << objectName() << "setVariant" << query.lastError().text();
        return false;
    }
    query.finish();
    return true;
}

int Settings::getInt(const QString& key, const int& defaultValue)
{
    QVariant value;
    getVariant(key, value);
    if (!value.isValid())
        return defaultValue;
    if (value.type() == QVariant::Int)
        return value.toInt();
    bool ok = false;
    const int converted = value.toInt(&ok);
    return ok ? converted : 0;
}

bool Settings::readJsonFile(const QString& path)
{
    QWriteLocker lock(&jsonLock_);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<QJsonObject> object = Messenger::readJsonObject(file.readAll());
    if (!object || object->isEmpty())
        return false;
    json_ = *object;
    return true;
}

void Settings::migrateSettingFromJsonToDatabaseIfNeed()
{
    QVariant marker;
    getVariant(QString::fromLatin1(MigrationMarkerKey), marker);
    if (marker.isValid() && marker.toBool())
        return;

    json_ = QJsonObject();
    if (readJsonFile(tmpJsonFilePath_)) {
        // An interrupted save of the old file left its newer content in the
        // twin: it becomes the file, and the next start imports it.
        QFile::remove(jsonFilePath_);
        QFile::rename(tmpJsonFilePath_, jsonFilePath_);
        return;
    }
    QFile::remove(tmpJsonFilePath_);
    readJsonFile(jsonFilePath_);
    for (auto it = json_.constBegin(); it != json_.constEnd(); ++it) {
        if (!setVariant(it.key(), jsonToVariant(it.value()))) {
            qCCritical(lcSettings) << objectName() << "migrateSettingFromJsonToDatabaseIfNeed"
                                   << "failed";
            return;
        }
    }
    if (!setVariant(QString::fromLatin1(MigrationMarkerKey), true))
        qCCritical(lcSettings) << objectName() << "migrateSettingFromJsonToDatabaseIfNeed"
                               << "failed";
}

bool Settings::createTables()
{
    if (!createTablesLogged(*this, createTablesQueries(), lcSettings()))
        return false;
    QSqlQuery index(database_);
    index.exec(QString::fromLatin1(kSettingsCreateIndex));
    migrateSettingFromJsonToDatabaseIfNeed();
    return true;
}

bool Settings::migrate(int) { return true; }

int Settings::version() const { return 1; }

QStringList Settings::createTablesQueries() const { return {QString::fromLatin1(kSettingsCreateTable)}; }

}  // namespace zorvek::settings
