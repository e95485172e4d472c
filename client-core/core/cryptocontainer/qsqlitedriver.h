#pragma once

#include "securefs/sfsprogress.h"
#include "sqlite/sqlitedriverbase.h"

// Qt Sql driver of the encrypted container database: opens through the
// encrypting file layer, keeps the 16 tag bytes of every page free, reports
// the layer's fill progress and adds a typed change notification.
class QSQLiteDriver : public zorvek::sqlite::SqliteDriverBase
{
    Q_OBJECT

public:
    enum NotificationType { Insert = 0, Delete = 1, Update = 2 };
    Q_ENUM(NotificationType)

    explicit QSQLiteDriver(QObject* parent = nullptr);
    ~QSQLiteDriver() override;

    QSqlResult* createResult() const override;

signals:
    void callbackContainerCreationProgressChanged(int val);
    void sqliteNotification(const QString& name, QSQLiteDriver::NotificationType nt, quint64 rowId);

protected:
    int beforeOpen() override;
    void afterOpen(sqlite3* db) override;

private slots:
    void handleNotification(const QString& tableName, QSQLiteDriver::NotificationType nt, qint64 rowid);

private:
    static int reportProgress(void* user, int value);

    SfsProgress progress_;
};

Q_DECLARE_METATYPE(QSQLiteDriver::NotificationType)
