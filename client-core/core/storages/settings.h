#pragma once

#include "core/storages/abstractlocalstorage.h"

#include <QJsonObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

#include <memory>

class QThread;

namespace zorvek::settings {

// Key-value store of the settings that must be readable before the encrypted
// container is open, in the table Settings of the unencrypted database. Its
// first initialisation takes over the profile's older JSON settings file.
// Every statement runs on the store's own thread, whichever thread asks: the
// connection is shared with the other storages of that database.
class Settings : public AbstractLocalStorage
{
    Q_OBJECT

public:
    static const char MigrationMarkerKey[];

    Settings(const std::shared_ptr<QThread>& thread, const QString& jsonFilePath, QSqlDatabase database);

    // An invalid value when the key is missing or its value cannot be read.
    void getVariant(const QString& key, QVariant& value);
    bool setVariant(const QString& key, const QVariant& value);
    int getInt(const QString& key, const int& defaultValue);

    bool readJsonFile(const QString& path);
    void migrateSettingFromJsonToDatabaseIfNeed();

    // The stored forms of a key and of a value.
    static QString storedKey(const QString& key);
    static QByteArray encodeValue(const QVariant& value);
    static QVariant decodeValue(const QByteArray& stored);

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    template <typename Call>
    auto onOwnThread(Call call) -> decltype(call());

    void doGetVariant(const QString& key, QVariant& value);
    bool doSetVariant(const QString& key, const QVariant& value);

    QReadWriteLock jsonLock_;
    QString jsonFilePath_;
    QString tmpJsonFilePath_;
    QJsonObject json_;
};

}  // namespace zorvek::settings
