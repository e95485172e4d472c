#include "models/filteredchatlistmodel.h"

#include "models/chatlistmodel.h"
#include "providers/filteredchatlistprovider.h"

#include "core/utils/dcheckmessage.h"
#include "core/utils/qtsingleshottimer.h"

FilteredChatListModel::FilteredChatListModel(QObject* parent)
    : FilteredChatListModel(QtSingleShotTimer::factory(), parent)
{
}

FilteredChatListModel::FilteredChatListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : RefilteringProxyModel(parent)
    , provider_(new FilteredChatListProvider(timerFactory, this))
{
    setObjectName(QStringLiteral("FilteredChatListModel"));
    setDynamicSortFilter(false);
    // The core answers for the chats as they were when it was asked.
    connect(provider_, &FilteredChatListProvider::requested, this,
            [this](const QString& text) { askedRevisions_.insert(text, revision_); });
    connect(provider_, &FilteredChatListProvider::loaded, this, [this](const QList<qint64>& accepted) {
        const auto asked = askedRevisions_.constFind(provider_->filterString());
        const quint64 revision = asked != askedRevisions_.cend() ? *asked : revision_;
        askedRevisions_.remove(provider_->filterString());
        showAnswer(accepted, revision);
    });
}

FilteredChatListModel::~FilteredChatListModel() = default;

QString FilteredChatListModel::filterString() const { return provider_->filterString(); }

void FilteredChatListModel::setSourceModel(QAbstractItemModel* model)
{
    if (model && !qobject_cast<ChatListModel*>(model)) {
        DCHECK(false) << "Source model must be ChatListModel";
        return;
    }
    // The proxy keeps its connections to a model set again: ours must stay
    // before them.
    if (model == sourceModel())
        return;
    for (const QMetaObject::Connection& connection : qAsConst(sourceConnections_))
        disconnect(connection);
    sourceConnections_.clear();
    if (!model) {
        sourceChatModel_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* chats = qobject_cast<ChatListModel*>(model);
    sourceChatModel_ = chats;
    forgetNames();
    // Told before the proxy itself, which filters new rows at once: a chat
    // that comes or is renamed is tested anew by the next texts, and after a
    // reset nothing of the earlier answers holds. Rows that move keep their
    // chats' answers; a chat that goes and comes back is stamped again.
    const auto filed = [this](const QModelIndex&, int first, int last) { markFiled(first, last); };
    const auto forget = [this] { forgetNames(); };
    sourceConnections_ << connect(chats, &QAbstractItemModel::rowsInserted, this, filed)
                       << connect(chats, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                  [this](const QModelIndex&, int first, int last) {
                                      for (int row = first; row <= last; ++row)
                                          filed_.remove(sourceChatModel_->chatIdAt(row));
                                  })
                       << connect(chats, &QAbstractItemModel::modelReset, this, forget)
                       << connect(chats, &QAbstractItemModel::layoutChanged, this, forget)
                       << connect(chats, &QAbstractItemModel::dataChanged, this,
                                  [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QVector<int>& roles) {
                                      // A row changed in place for its last message
                                      // names no role and keeps its name: the
                                      // answer still holds for it.
                                      if (!roles.contains(ChatListModel::ChatNameRole))
                                          return;
                                      markFiled(topLeft.row(), bottomRight.row());
                                      refilterRenamed(topLeft.row(), bottomRight.row());
                                  });
    QSortFilterProxyModel::setSourceModel(chats);
}

void FilteredChatListModel::markFiled(int first, int last)
{
    // With no text the narrowing is forgotten, and the first text's pass
    // tests every row: stamps from before it would be below its revision.
    if (!provider_->hasFilter())
        return;
    for (int row = first; row <= last; ++row) {
        if (const qint64 chatId = sourceChatModel_->chatIdAt(row))
            filed_.insert(chatId, ++revision_);
    }
}

void FilteredChatListModel::refilterRenamed(int first, int last)
{
    // The proxy tests a row again only when told: once for every rename of
    // the turn that shows or hides a row, as a loading list names many rows
    // at once.
    if (!provider_->hasFilter() || refilterQueued_)
        return;
    bool differs = false;
    for (int row = first; row <= last && !differs; ++row)
        differs = acceptsRow(row) != mapFromSource(sourceChatModel_->index(row, 0)).isValid();
    if (!differs)
        return;
    refilterQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refilterQueued_ = false;
            if (sourceChatModel_ && provider_->hasFilter())
                refilterRows();
        },
        Qt::QueuedConnection);
}

void FilteredChatListModel::forgetNames()
{
    narrowing_.forget();
    filed_.clear();
}

void FilteredChatListModel::setFilterString(QString filterString)
{
    provider_->setFilterString(filterString);
    if (filterString.isEmpty())
        askedRevisions_.clear();
    setVisibleChats({});
    emit filterStringChanged(filterString);
}

void FilteredChatListModel::setVisibleChats(QList<qint64> accepted) { showAnswer(accepted, revision_); }

void FilteredChatListModel::showAnswer(const QList<qint64>& accepted, quint64 askedRevision)
{
    if (!sourceChatModel_)
        return;
    visibleChats_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    answeredRevision_ = askedRevision;
    refilter();
}

void FilteredChatListModel::refilter()
{
    if (!provider_->hasFilter()) {
        forgetNames();
        refilterRows();
        return;
    }
    if (!visibleChats_.isEmpty()) {
        // The core's answer: the names' matches stay for the next keystroke.
        refilterRows();
        return;
    }
    narrowing_.begin(provider_->filterString(), sourceChatModel_->rowCount() - 1, revision_);
    refilterRows();
}

bool FilteredChatListModel::acceptsRow(int sourceRow) const
{
    if (!sourceChatModel_)
        return false;
    if (!provider_->hasFilter() || sourceRow == 0)
        return true;
    const qint64 chatId = sourceChatModel_->chatIdAt(sourceRow);
    const QString& text = provider_->filterString();
    if (!visibleChats_.isEmpty()) {
        // The core's answer knows nothing of a chat filed since: its name
        // tells.
        if (filed_.value(chatId) <= answeredRevision_)
            return visibleChats_.contains(chatId);
        const QString name = sourceChatModel_->knownChatName(sourceRow);
        return !name.isEmpty() && name.indexOf(text, 0, Qt::CaseInsensitive) >= 0;
    }
    if (!narrowing_.mayMatch(text, chatId, filed_.value(chatId)))
        return false;
    // By the names known already: asking the repository for every row would
    // make and load, on every keystroke, each chat beyond the ones it keeps.
    const QString name = sourceChatModel_->knownChatName(sourceRow);
    const bool matches = !name.isEmpty() && name.indexOf(text, 0, Qt::CaseInsensitive) >= 0;
    if (matches)
        narrowing_.matched(text, chatId);
    return matches;
}

qint64 FilteredChatListModel::chatIdOfRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    const QVariant value = data(index(row, 0), ChatListModel::ChatIdRole);
    return value.canConvert<Int64>() ? value.value<Int64>().value : 0;
}

int FilteredChatListModel::rowOfChat(Int64 chatId) const
{
    if (!sourceChatModel_)
        return -1;
    const int sourceRow = sourceChatModel_->rowOfChat(chatId);
    return sourceRow < 1 ? -1 : mapFromSource(sourceChatModel_->index(sourceRow, 0)).row();
}

Int64 FilteredChatListModel::getFirstChat() const { return chatIdOfRow(1); }

Int64 FilteredChatListModel::getNextChat(Int64 chatId) const
{
    const int r = rowOfChat(chatId);
    return r >= 0 && r + 1 < rowCount() ? chatIdOfRow(r + 1) : 0;
}

Int64 FilteredChatListModel::getPreviousChat(Int64 chatId) const
{
    const int r = rowOfChat(chatId);
    return r > 0 ? chatIdOfRow(r - 1) : 0;
}
