#pragma once

#include "core/controllers/uifacing/getcallrecordlistener.h"
#include "core/controllers/uifacing/getrecordlistdataviewmodellistener.h"
#include "core/datamodels/cancellationtoken.h"
#include "core/datamodels/listrecordindexpath.h"
#include "core/datamodels/recordlistdatalistener.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "core/storages/callrecordentity.h"
#include "int64.h"
#include "models/extendedlistmodel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class Chat;

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::RecordListDataViewModel>)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::CancellationToken>)

// The core calls these from its own threads; each only emits, and the model's
// automatic connections carry the call to the GUI thread. Made through
// create(), which hands the last release to the object's own thread.
class CallListCallback : public QObject, public CoreApi::GetRecordListDataViewModelListener
{
    Q_OBJECT

public:
    static std::shared_ptr<CallListCallback> create();
    ~CallListCallback() override;
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override;

signals:
    void ready(std::shared_ptr<CoreApi::RecordListDataViewModel> model);

private:
    CallListCallback();
};

class CallRecordCallback : public QObject, public CoreApi::GetCallRecordListener
{
    Q_OBJECT

public:
    static std::shared_ptr<CallRecordCallback> create();
    ~CallRecordCallback() override;
    void onCallRecordData(const CoreApi::CallRecordEntity& record,
                          const std::shared_ptr<CoreApi::CancellationToken>& token) override;

signals:
    void ready(CoreApi::CallRecordEntity call, std::shared_ptr<CoreApi::CancellationToken> ct);

private:
    CallRecordCallback();
};

class CallRecordListener : public QObject, public CoreApi::RecordListDataListener
{
    Q_OBJECT

public:
    static std::shared_ptr<CallRecordListener> create();
    ~CallRecordListener() override;
    void recordChanged(const CoreApi::ListRecordIndexPath& path) override;
    void recordInserted(const CoreApi::ListRecordIndexPath& path) override;
    void recordRangeInserted(const QList<CoreApi::ListRecordIndexPath>& paths) override;
    void recordDeleted(const CoreApi::ListRecordIndexPath& path) override;
    void reloadList() override;

// The core's operations carry the names, so the signals take their own.
signals:
    void rangeInserted(QList<CoreApi::ListRecordIndexPath> range);
    void inserted(CoreApi::ListRecordIndexPath index);
    void deleted(CoreApi::ListRecordIndexPath index);
    void reloadRequested();

private:
    CallRecordListener();
};

// One row of the call history.
struct CallListItem
{
    qint64 coreId = 0;
    int state = 357;
    int duration = 0;
    QDateTime dateTime;
    QSharedPointer<Chat> chat;
};

// The call history of the call list dialog: mirrors the record ids of the
// core's call-history view model as rows and fills each row from its own
// record request. GUI thread.
class CallListModel : public ExtendedListModel
{
    Q_OBJECT
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)

public:
    // Scoped: the State role would hide the State enumeration.
    enum class Role {
        Invalid = Qt::UserRole + 1,
        CoreId,
        ChatId,
        CallerName,
        CallerAvatarUrl,
        State,
        DateTime,
        Duration,
        RoleCount,
    };
    Q_ENUM(Role)

    enum State {
        IncomingSuccessful = 357,
        IncomingCanceled,
        IncomingDeclined,
        OutgoingSuccessful,
        OutgoingCanceled,
        OutgoingDeclined,
    };
    Q_ENUM(State)

    explicit CallListModel(QObject* parent = nullptr);
    ~CallListModel() override;

    static int stateOf(bool isIncoming, int callResult);

    QString filter() const { return filter_; }
    void setFilter(const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void filterChanged();

public slots:
    void fetchMore();
    void deleteRecord(Int64 coreId);
    void clearHistory();

private slots:
    void onCallListCallback(std::shared_ptr<CoreApi::RecordListDataViewModel> model);
    void onCallRecordCallback(CoreApi::CallRecordEntity call, std::shared_ptr<CoreApi::CancellationToken> ct);
    void onRecordRangeInserted(QList<CoreApi::ListRecordIndexPath> range);
    void onRecordInserted(CoreApi::ListRecordIndexPath index);
    void onRecordDeleted(CoreApi::ListRecordIndexPath index);
    void onReloadList();
    void onFilterChanged();

private:
    void fetch(const QString& filter, const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel);
    void removeAllRows();
    QSharedPointer<CallListItem> newItem(qint64 recordId);

    QString filter_;
    QList<QSharedPointer<CallListItem>> rows_;
    std::shared_ptr<CoreApi::RecordListDataViewModel> viewModel_;
    // Counts the requests for a new list: only the latest one's answer, and
    // only the listener of the list it brought, may change the rows.
    quint64 listSequence_ = 0;
    // The latest request for a new list is still unanswered.
    bool listAwaited_ = false;
    // "Clear history" asked for while a new list was on its way: the core
    // deletes only through a list, so that request's answer takes it (0:
    // none). A later request drops it: should the core never answer, a list
    // asked for much later would delete calls made since.
    quint64 clearWithList_ = 0;
};
