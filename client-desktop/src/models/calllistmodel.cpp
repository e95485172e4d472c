/*
 * Keeps the rows of the call history in step with a list held by the core. fetch asks the call
 * repository for that list; onCallListCallback stores it, attaches a listener for later inserts,
 * deletes and reloads, and adds a row per record id, which onCallRecordCallback fills in
 * afterwards. The callback objects turn calls from the core into Qt signals, so the work on the
 * rows happens on the model's thread. Every request for a new list raises listSequence_, by which
 * answers and notices of earlier lists are recognised and dropped.
 */
#include "models/calllistmodel.h"

#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/icallrepository.h"
#include "serviceregistry.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCallListModel, "app.callListModel", QtWarningMsg)

namespace {

constexpr char kCallListNoRepository[] = "Call repository is not available!";

// The core may drop the last reference on its own thread: the QObject goes
// on its own thread, after any signal already queued from it.
template <class Callback>
std::shared_ptr<Callback> makeCallListCallback(Callback* callback)
{
    return std::shared_ptr<Callback>(callback, [](Callback* object) { object->deleteLater(); });
}

// The operation only names the caller in the warning. The result may be null, and callers have to
// check it.
std::shared_ptr<ICallRepository> callListRepository(const char* operation)
{
    auto repository = ServiceRegistry::instance().get<ICallRepository>();
    if (!repository)
        qCWarning(lcCallListModel) << operation << kCallListNoRepository;
    return repository;
}

}  // namespace

// A signal that crosses threads has its arguments copied through Qt's metatype system; with an
// unregistered type the queued call would be dropped. Registering again is harmless.
CallListCallback::CallListCallback()
{
    qRegisterMetaType<std::shared_ptr<CoreApi::RecordListDataViewModel>>(
        "std::shared_ptr<CoreApi::RecordListDataViewModel>");
}

CallListCallback::~CallListCallback() = default;

// Create callbacks through this method: a plain shared_ptr would delete the QObject on whichever
// thread lets go last.
std::shared_ptr<CallListCallback> CallListCallback::create()
{
    return makeCallListCallback(new CallListCallback);
}

void CallListCallback::onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel)
{
    emit ready(viewModel);
}

CallRecordCallback::CallRecordCallback()
{
    qRegisterMetaType<CoreApi::CallRecordEntity>("CoreApi::CallRecordEntity");
    qRegisterMetaType<std::shared_ptr<CoreApi::CancellationToken>>("std::shared_ptr<CoreApi::CancellationToken>");
}

CallRecordCallback::~CallRecordCallback() = default;

std::shared_ptr<CallRecordCallback> CallRecordCallback::create()
{
    return makeCallListCallback(new CallRecordCallback);
}

void CallRecordCallback::onCallRecordData(const CoreApi::CallRecordEntity& record,
                                          const std::shared_ptr<CoreApi::CancellationToken>& token)
{
    emit ready(record, token);
}

CallRecordListener::CallRecordListener()
{
    qRegisterMetaType<CoreApi::ListRecordIndexPath>("CoreApi::ListRecordIndexPath");
    qRegisterMetaType<QList<CoreApi::ListRecordIndexPath>>("QList<CoreApi::ListRecordIndexPath>");
}

CallRecordListener::~CallRecordListener() = default;

std::shared_ptr<CallRecordListener> CallRecordListener::create()
{
    return makeCallListCallback(new CallRecordListener);
}

// A changed record is not passed on; inserts, deletes and reloads are what the model hears of.
void CallRecordListener::recordChanged(const CoreApi::ListRecordIndexPath&) {}

void CallRecordListener::recordInserted(const CoreApi::ListRecordIndexPath& path)
{
    emit inserted(path);
}

void CallRecordListener::recordRangeInserted(const QList<CoreApi::ListRecordIndexPath>& paths)
{
    emit rangeInserted(paths);
}

void CallRecordListener::recordDeleted(const CoreApi::ListRecordIndexPath& path)
{
    emit deleted(path);
}

void CallRecordListener::reloadList()
{
    emit reloadRequested();
}

CallListModel::CallListModel(QObject* parent)
    : ExtendedListModel(parent)
{
    // Before any request can answer across threads.
    qRegisterMetaType<std::shared_ptr<CoreApi::RecordListDataViewModel>>(
        "std::shared_ptr<CoreApi::RecordListDataViewModel>");
    qRegisterMetaType<CoreApi::CallRecordEntity>("CoreApi::CallRecordEntity");
    qRegisterMetaType<std::shared_ptr<CoreApi::CancellationToken>>("std::shared_ptr<CoreApi::CancellationToken>");
    qRegisterMetaType<CoreApi::ListRecordIndexPath>("CoreApi::ListRecordIndexPath");
    qRegisterMetaType<QList<CoreApi::ListRecordIndexPath>>("QList<CoreApi::ListRecordIndexPath>");
    // The model listens to its own signal, so setFilter only has to store the text and emit. This
    // slot is connected first and therefore runs before those of outside listeners.
    connect(this, &CallListModel::filterChanged, this, &CallListModel::onFilterChanged);
    // Must precede fetch, which reads the portion for its request.
    setFetchPortion(50);
    fetch(QString(), nullptr);
}

CallListModel::~CallListModel() = default;

// The same code means different things by direction: 1 is IncomingDeclined but OutgoingSuccessful,
// and 5 is IncomingCanceled but OutgoingDeclined. A code without a test of its own counts as
// declined.
int CallListModel::stateOf(bool isIncoming, int callResult)
{
    // Success is 0 for an incoming call and 1 for an outgoing one. An
    // incoming call nobody answered (5, as the history writes it) is one the
    // caller gave up on: the list marks it missed, apart from a declined one.
    if (isIncoming) {
        if (callResult == 0)
            return IncomingSuccessful;
        return callResult == 3 || callResult == 5 ? IncomingCanceled : IncomingDeclined;
    }
    if (callResult == 1)
        return OutgoingSuccessful;
    return callResult == 3 ? OutgoingCanceled : OutgoingDeclined;
}

void CallListModel::setFilter(const QString& text)
{
    // Setting the same text again neither empties the rows nor sends a request.
    if (text == filter_)
        return;
    filter_ = text;
    emit filterChanged();
}

int CallListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_.size();
}

QHash<int, QByteArray> CallListModel::roleNames() const
{
    static const QHash<int, QByteArray> names = {
        {int(Role::CoreId), "coreId"},
        {int(Role::ChatId), "chatId"},
        {int(Role::CallerName), "callerName"},
        {int(Role::CallerAvatarUrl), "callerAvatarUrl"},
        {int(Role::State), "state"},
        {int(Role::DateTime), "dateTime"},
        {int(Role::Duration), "duration"},
    };
    return names;
}

QVariant CallListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return QVariant();
    // A row exists before its details do. Until onCallRecordCallback has found the chat, the chat
    // id reads 0 and the name and avatar are empty.
    const CallListItem& item = *rows_.at(index.row());
    switch (Role(role)) {
    case Role::CoreId:
        return QVariant::fromValue(Int64(item.coreId));
    case Role::ChatId:
        return QVariant::fromValue(Int64(item.chat ? item.chat->id() : 0));
    case Role::CallerName:
        return item.chat ? item.chat->name() : QString();
    case Role::CallerAvatarUrl:
        return item.chat ? item.chat->avatarUrl() : QUrl();
    case Role::State:
        return item.state;
    case Role::DateTime:
        return item.dateTime;
    case Role::Duration:
        return item.duration;
    default:
        return QVariant();
    }
}

// A null viewModel starts a new list and releases the current one at once, even if no repository
// is there to ask. A given viewModel continues that list and leaves the sequence alone.
void CallListModel::fetch(const QString& filter, const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel)
{
    if (!viewModel)
        viewModel_.reset();
    const auto repository = callListRepository("fetch");
    if (!repository)
        return;
    const auto callback = CallListCallback::create();
    if (!viewModel) {
        // Captured by value for the comparison below: if requests 4 and 5 are both under way,
        // answer 4 finds listSequence_ at 5 and is dropped.
        const quint64 sequence = ++listSequence_;
        listAwaited_ = true;
        connect(callback.get(), &CallListCallback::ready, this,
                [this, sequence](std::shared_ptr<CoreApi::RecordListDataViewModel> model) {
                    // An older request's answer: its rows would mix with the current list.
                    if (sequence != listSequence_)
                        return;
                    listAwaited_ = false;
                    onCallListCallback(std::move(model));
                });
    } else {
        connect(callback.get(), &CallListCallback::ready, this, &CallListModel::onCallListCallback);
    }
    repository->requestCallList(filter, fetchPortion(), viewModel, callback);
}

void CallListModel::fetchMore()
{
    // There is nothing to continue while the first answer is pending or when it brought no list.
    if (!viewModel_)
        return;
    fetch(QString(), viewModel_);
}

// The row is not touched here; it goes when the listener reports the deletion to onRecordDeleted.
void CallListModel::deleteRecord(Int64 coreId)
{
    if (const auto repository = callListRepository("deleteRecord"))
        repository->requestDeleteCallRecord(coreId);
}

void CallListModel::clearHistory()
{
    const auto repository = callListRepository("clearHistory");
    if (!repository)
        return;
    // Without a list the core would drop the request and remove nothing.
    if (!viewModel_) {
        // A request already under way is used instead of sending another.
        if (!listAwaited_)
            fetch(filter_, nullptr);
        // Tested again, not joined by an else, because fetch raises the flag only if it found a
        // repository. The clear is tied to this one request: if it is noted for list 3 and a new
        // filter starts list 4, it lapses and list 4 is left alone.
        if (listAwaited_)
            clearWithList_ = listSequence_;
        return;
    }
    repository->requestDeleteCallHistory(viewModel_);
}

void CallListModel::onFilterChanged()
{
    // The old rows go at once, so they are not shown under the new filter text while the answer is
    // pending.
    removeAllRows();
    fetch(filter_, nullptr);
}

void CallListModel::onReloadList()
{
    removeAllRows();
    fetch(QString(), nullptr);
}

void CallListModel::removeAllRows()
{
    // With no rows the range would be 0 to -1, which beginRemoveRows does not accept. countChanged
    // is not emitted then either, so a caller that needs it emits it itself.
    if (rows_.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, rows_.size() - 1);
    rows_.clear();
    endRemoveRows();
    emit countChanged();
}

// Returns an item that carries just the record id and asks for the rest. The signal is connected
// before the request, so an early answer is not lost. Without a repository the item keeps its
// default values.
QSharedPointer<CallListItem> CallListModel::newItem(qint64 recordId)
{
    const auto repository = ServiceRegistry::instance().get<ICallRepository>();
    const auto callback = CallRecordCallback::create();
    connect(callback.get(), &CallRecordCallback::ready, this, &CallListModel::onCallRecordCallback);
    if (repository)
        repository->requestCallData(recordId, callback);
    auto item = QSharedPointer<CallListItem>::create();
    item->coreId = recordId;
    return item;
}

void CallListModel::onCallListCallback(std::shared_ptr<CoreApi::RecordListDataViewModel> model)
{
    if (!callListRepository("onCallListCallback"))
        return;
    viewModel_ = std::move(model);
    // Rows kept on screen while a search result was fetched again.
    removeAllRows();
    // Zero means no clear is waiting. The mark is read and then reset at once, so it serves for
    // one answer only.
    const bool clear = clearWithList_ != 0 && clearWithList_ == listSequence_;
    clearWithList_ = 0;
    // The answer can be null. removeAllRows may have had nothing to announce, so countChanged is
    // sent here to show that the request has ended.
    if (!viewModel_) {
        emit countChanged();
        return;
    }
    // An empty list hears of new calls too: without its listener the dialog
    // said "No calls yet." for good after a clear or on an empty history.
    const auto listener = CallRecordListener::create();
    const quint64 sequence = listSequence_;
    // A released list's notices may still be queued: they must not reach
    // the list that replaced it.
    const auto current = [this, sequence] { return sequence == listSequence_ && viewModel_; };
    connect(listener.get(), &CallRecordListener::rangeInserted, this,
            [this, current](QList<CoreApi::ListRecordIndexPath> range) {
                if (current())
                    onRecordRangeInserted(std::move(range));
            });
    connect(listener.get(), &CallRecordListener::inserted, this, [this, current](CoreApi::ListRecordIndexPath index) {
        if (current())
            onRecordInserted(index);
    });
    connect(listener.get(), &CallRecordListener::deleted, this, [this, current](CoreApi::ListRecordIndexPath index) {
        if (current())
            onRecordDeleted(index);
    });
    connect(listener.get(), &CallRecordListener::reloadRequested, this, [this, current] {
        if (current())
            onReloadList();
    });
    // Attached only after its signals are connected, so the first notice already finds its
    // handler.
    viewModel_->setListener(listener);
    if (clear) {
        // Shown, the rows just cleared would flash back until the reload
        // notice; the listener brings that notice.
        emit countChanged();
        // viewModel_ is set by now, so this call goes straight to the delete request and does not
        // wait for a list again.
        clearHistory();
        return;
    }
    const QList<qint64> ids = viewModel_->recordIds();
    if (!ids.isEmpty()) {
        // The rows were removed above, so 50 ids fill rows 0 to 49. The emptiness check keeps the
        // last row from falling below the first.
        beginInsertRows(QModelIndex(), rows_.size(), rows_.size() + ids.size() - 1);
        for (qint64 id : ids)
            rows_.append(newItem(id));
        endInsertRows();
    }
    emit countChanged();
}

void CallListModel::onCallRecordCallback(CoreApi::CallRecordEntity call, std::shared_ptr<CoreApi::CancellationToken> ct)
{
    if (ct && ct->isCancelled())
        return;
    const auto chats = ServiceRegistry::instance().get<ChatRepository>();
    if (!chats) {
        qCWarning(lcCallListModel) << "onCallRecordCallback"
                                   << "Chat repository is not available!";
        return;
    }
    // The row is searched by record id because inserts and deletes may have moved it since the
    // request. If the record has been removed meanwhile, no row matches and the answer is dropped.
    for (int row = 0; row < rows_.size(); ++row) {
        CallListItem& item = *rows_[row];
        if (item.coreId != call.id)
            continue;
        item.duration = call.duration;
        item.dateTime = call.dateTime;
        // May be null for an unknown chat; data() allows for that.
        item.chat = chats->getChatById(call.chatId);
        item.state = stateOf(call.isIncoming, call.callResult);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {});
        return;
    }
}

void CallListModel::onRecordInserted(CoreApi::ListRecordIndexPath index)
{
    if (!callListRepository("onRecordInserted"))
        return;
    // The core adds every new call to a search's list too: the search is
    // asked again, and its rows stay until the answer replaces them.
    if (!filter_.isEmpty()) {
        // fetch also releases viewModel_, so further notices from the old list fail the current()
        // check: a burst of new calls leads to one new search until its answer arrives.
        fetch(filter_, nullptr);
        return;
    }
    // Any position in the list or right behind it; the top for anything else.
    const qint64 wanted = index.listIndex;
    // With 3 rows, position 3 appends, while 4 or -1 becomes 0. The comparison is made in 64 bits,
    // before the value is narrowed to int.
    const int row = wanted >= 0 && wanted <= rows_.size() ? int(wanted) : 0;
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(row, newItem(index.recordId));
    endInsertRows();
    emit countChanged();
}

void CallListModel::onRecordRangeInserted(QList<CoreApi::ListRecordIndexPath> range)
{
    if (!callListRepository("onRecordRangeInserted") || range.isEmpty())
        return;
    // The next portion goes behind the rows; its positions are not used.
    const int first = rows_.size();
    // With 50 rows present, a portion of 50 takes rows 50 to 99. An empty range has already
    // returned, as it would put the last row before the first.
    beginInsertRows(QModelIndex(), first, first + range.size() - 1);
    for (const CoreApi::ListRecordIndexPath& path : range)
        rows_.append(newItem(path.recordId));
    endInsertRows();
    emit countChanged();
}

void CallListModel::onRecordDeleted(CoreApi::ListRecordIndexPath index)
{
    // Deletion goes by position, not by record id, so it relies on the rows being in the core's
    // order. A position outside the rows is ignored.
    const qint64 row = index.listIndex;
    if (row < 0 || row >= rows_.size())
        return;
    beginRemoveRows(QModelIndex(), int(row), int(row));
    rows_.removeAt(int(row));
    endRemoveRows();
    emit countChanged();
}
