#pragma once

#include <QSqlDriver>

namespace zorvek {

class QSQLiteDriverPrivate;

// Qt Sql driver of the unencrypted database, through SQLite's default VFS.
class QSQLiteDriver : public QSqlDriver
{
    Q_OBJECT
    Q_DECLARE_PRIVATE(QSQLiteDriver)
    friend class QSQLiteResultPrivate;

public:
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

private:
    bool transactionStatement(const QString& statement, const QString& failure);

private slots:
    void handleNotification(const QString& tableName, qint64 rowid);
};

}  // namespace zorvek
