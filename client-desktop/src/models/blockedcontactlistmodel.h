#pragma once

#include "int64.h"
#include "repositories/contact.h"

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>
#include <QVector>

// The contacts the user has blocked, loaded once on the view's first
// fetchMore, unblocked one at a time; busy while a load or an unblock runs.
// GUI thread.
class BlockedContactListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        AvatarUrlRole,
        DisplayNameRole,
    };

    explicit BlockedContactListModel(QObject* parent = nullptr);
    ~BlockedContactListModel() override;

    bool busy() const { return busy_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void busyChanged();
    void contactUnblockedResult(bool succeeded);

public slots:
    // Ignored while busy.
    void unblock(Int64 contactId);

private slots:
    void onDataLoaded(QList<qint64> contactList);
    void onContactDataChanged(QSharedPointer<Contact> contact);
    // The row goes only when the unblock succeeded.
    void onContactUnblockFinished(qlonglong contactId, bool succeeded);

private:
    void load();
    void setBusy(bool busy);
    int rowOf(qint64 contactId) const;

    QVector<QSharedPointer<Contact>> contacts_;
    bool loaded_ = false;
    bool busy_ = false;
};
