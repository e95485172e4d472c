/*
 * Holds the prepared statements of the call history between calls, along with the state of its
 * deletion signal. The public operations each work on a slot of their own, except that both page
 * methods go through getCallIds and both lookups through lookUp. createTables has to run before
 * deletions are announced, since it makes the subscription.
 */
#pragma once

#include "core/storages/localcallsstorageinterface.h"

#include <QSqlQuery>

#include <memory>

class QThread;

// The call history in the table Calls of the container. Deleted rows are
// announced through the driver's row-change notifications.
class LocalCallsStorage : public LocalCallsStorageInterface
{
    Q_OBJECT

public:
    LocalCallsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~LocalCallsStorage() override;

    // Also the name under which row changes are subscribed to and recognised, so the SQL and the
    // notifications must agree on it.
    static const QString kTableName;

    bool addCallRecord(CoreApi::CallRecordEntity& record) override;
    bool deleteCallRecord(qint64 id) override;
    bool deleteChatCallRecords(qint64 chatId) override;
    bool deleteAllCallRecords() override;
    bool setCallMessageId(qint64 id, qint64 messageId) override;
    QList<qint64> getCallIdsPage(int filter, qint64 count) override;
    QList<qint64> getCallIdsPageSince(qint64 sinceId, int filter, qint64 count) override;
    utility::optional<CoreApi::CallRecordEntity> getCallRecordById(qint64 id) override;
    utility::optional<CoreApi::CallRecordEntity> getCallRecordByCallId(const QString& callId) override;

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    // sinceId counts only when since is true; a filter outside CallFilter gives an empty list.
    QList<qint64> getCallIds(bool since, qint64 sinceId, int filter, qint64 count);
    utility::optional<CoreApi::CallRecordEntity> lookUp(QSqlQuery& query);
    static CoreApi::CallRecordEntity readCallRecord(const QSqlQuery& query);
    bool hasColumn(const QString& column);
    bool addColumnIfMissing(const QString& column, const QString& definition);
    // May be called repeatedly: it renews the subscription but connects the signal once.
    bool subscribeToCallsNotifications();
    void onSqliteNotification(const QString& name, int type, quint64 rowId);

    std::unique_ptr<QSqlQuery> insertQuery_;
    std::unique_ptr<QSqlQuery> deleteByIdQuery_;
    std::unique_ptr<QSqlQuery> deleteByChatQuery_;
    std::unique_ptr<QSqlQuery> deleteAllQuery_;
    std::unique_ptr<QSqlQuery> setMessageIdQuery_;
    std::unique_ptr<QSqlQuery> byIdQuery_;
    std::unique_ptr<QSqlQuery> byCallIdQuery_;
    // Per filter kind (all, by direction, missed): the first page and the
    // page after a cursor.
    std::unique_ptr<QSqlQuery> pageQueries_[3];
    std::unique_ptr<QSqlQuery> pageSinceQueries_[3];
    // Set once the driver's signal is connected and never reset, so the destructor knows whether
    // to unsubscribe.
    bool notificationsConnected_ = false;
};
