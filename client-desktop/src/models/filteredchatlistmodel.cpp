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
    connect(provider_, &FilteredChatListProvider::loaded, this, &FilteredChatListModel::setVisibleChats);
}

FilteredChatListModel::~FilteredChatListModel() = default;

QString FilteredChatListModel::filterString() const { return provider_->filterString(); }

void FilteredChatListModel::setSourceModel(QAbstractItemModel* model)
{
    if (model && !qobject_cast<ChatListModel*>(model)) {
        DCHECK(false) << "Source model must be ChatListModel";
        return;
    }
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
    narrowing_.forget();
    QSortFilterProxyModel::setSourceModel(chats);
    const auto forget = [this] { narrowing_.forget(); };
    sourceConnections_ << connect(chats, &QAbstractItemModel::rowsInserted, this, forget)
                       << connect(chats, &QAbstractItemModel::rowsRemoved, this, forget)
                       << connect(chats, &QAbstractItemModel::modelReset, this, forget)
                       << connect(chats, &QAbstractItemModel::layoutChanged, this, forget)
                       << connect(chats, &QAbstractItemModel::dataChanged, this,
                                  [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                                      if (roles.isEmpty() || roles.contains(ChatListModel::ChatNameRole))
                                          narrowing_.forget();
                                  });
}

void FilteredChatListModel::setFilterString(QString filterString)
{
    provider_->setFilterString(filterString);
    setVisibleChats({});
    emit filterStringChanged(filterString);
}

void FilteredChatListModel::setVisibleChats(QList<qint64> accepted)
{
    if (!sourceChatModel_)
        return;
    visibleChats_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    refilter();
}

void FilteredChatListModel::refilter()
{
    if (!provider_->hasFilter()) {
        narrowing_.forget();
        refilterRows();
        return;
    }
    if (!visibleChats_.isEmpty()) {
        // The core's answer: the names' matches stay for the next keystroke.
        refilterRows();
        return;
    }
    narrowing_.begin(provider_->filterString(), sourceChatModel_->rowCount() - 1);
    refilterRows();
}

bool FilteredChatListModel::acceptsRow(int sourceRow) const
{
    if (!sourceChatModel_)
        return false;
    if (!provider_->hasFilter() || sourceRow == 0)
        return true;
    const qint64 chatId = sourceChatModel_->chatIdAt(sourceRow);
    if (!visibleChats_.isEmpty())
        return visibleChats_.contains(chatId);
    const QString& text = provider_->filterString();
    if (!narrowing_.mayMatch(text, chatId))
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
