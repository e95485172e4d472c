#pragma once

#include "securefs/sfsprogress.h"

#include <QSqlDriver>

class QSQLiteDriverPrivate;

// Qt Sql driver of the encrypted container database: opens through the
// encrypting file layer, keeps the 16 tag bytes of every page free, reports
// the layer's fill progress and adds a typed change notification.
class QSQLiteDriver : public QSqlDriver
{
    Q_OBJECT
    Q_DECLARE_PRIVATE(QSQLiteDriver)
    friend class QSQLiteResultPrivate;

public:
    enum NotificationType { Insert = 0, Delete = 1, Update = 2 };
    Q_ENUM(NotificationType)

    explicit QSQLiteDriver(QObject* parent = nullptr);
    ~QSQLiteDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& connectOptions) override;
    void close() override;
    QSqlResult* createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString& tableName) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QVariant handle() const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    bool subscribeToNotification(const QString& name) override;
    bool unsubscribeFromNotification(const QString& name) override;
    QStringList subscribedToNotifications() const override;

signals:
    void callbackContainerCreationProgressChanged(int val);
    void sqliteNotification(const QString& name, QSQLiteDriver::NotificationType nt, quint64 rowId);

private:
    bool transactionStatement(const QString& statement, const QString& failure);

private slots:
    void handleNotification(const QString& tableName, QSQLiteDriver::NotificationType nt, qint64 rowid);

private:
    static int reportProgress(void* user, int value);

    SfsProgress progress_;
};

Q_DECLARE_METATYPE(QSQLiteDriver::NotificationType)
