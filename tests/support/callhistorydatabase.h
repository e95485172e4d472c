#pragma once

// A container database with what the call history needs: the table of
// schema versions, a Chats table of the tests' chats, the real calls storage
// (whose deletions the container's driver announces) and the real settings
// storage, whose clock the test sets. The container's key costs are the
// cheapest. Header-only: the tests that include it link the storages.

#include "core/cryptocontainer/qsqlitedriver.h"
#include "core/storages/localcallsstorage.h"
#include "core/storages/localsettingsstorage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QDateTime>

#include <functional>
#include <memory>

class ClockedSettingsStorage : public LocalSettingsStorage
{
public:
    ClockedSettingsStorage(QSqlDatabase database, std::function<qint64()> nowMs)
        : LocalSettingsStorage(nullptr, std::move(database))
        , nowMs_(std::move(nowMs))
    {
    }

protected:
    qint64 currentMSecsSinceEpoch() const override { return nowMs_(); }

private:
    const std::function<qint64()> nowMs_;
};

class CallHistoryDatabase
{
public:
    // nowMs is the settings storage's clock; the system clock when empty.
    explicit CallHistoryDatabase(std::function<qint64()> nowMs = {})
    {
        db_ = QSqlDatabase::addDatabase(new QSQLiteDriver, connectionName_);
        db_.setDatabaseName(QStringLiteral("file:") + dir_.filePath(QStringLiteral("calls.bin"))
                            + QStringLiteral("?sfs_pass=history&sfs_2t=1&sfs_2m=8&sfs_size=100&sfs_stepsize=65536"));
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        ok_ = db_.open();
        QSqlQuery query(db_);
        ok_ = ok_
              && query.exec(QStringLiteral("CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, "
                                           "value INTEGER NOT NULL)"))
              && query.exec(QStringLiteral("CREATE TABLE Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL)"));
        calls = std::make_shared<LocalCallsStorage>(nullptr, db_);
        if (!nowMs)
            nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
        settings = std::make_shared<ClockedSettingsStorage>(db_, std::move(nowMs));
        ok_ = ok_ && calls->initialize() && settings->initialize();
    }
    ~CallHistoryDatabase()
    {
        calls.reset();
        settings.reset();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
    CallHistoryDatabase(const CallHistoryDatabase&) = delete;
    CallHistoryDatabase& operator=(const CallHistoryDatabase&) = delete;

    bool ok() const { return ok_; }
    bool addChat(qint64 chatId) const
    {
        QSqlQuery query(db_);
        return query.exec(QStringLiteral("INSERT INTO Chats(id) VALUES(%1)").arg(chatId));
    }
    QSqlDatabase database() const { return db_; }

    std::shared_ptr<LocalCallsStorage> calls;
    std::shared_ptr<ClockedSettingsStorage> settings;

private:
    QTemporaryDir dir_;
    const QString connectionName_ = QUuid::createUuid().toString();
    QSqlDatabase db_;
    bool ok_ = false;
};
