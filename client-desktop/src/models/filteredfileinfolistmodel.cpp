/*
 * Narrows the file list of one directory and select type to a search text. setFilterString() hands
 * the text to the provider and drops the known ids, so rows are matched by name until the
 * provider's loaded signal brings ids to setVisibleFileInfos(). The provider holds the one copy of
 * the text, and filterAcceptsRow() reads it from there. Methods that take proxy indexes map them
 * to the source before they read or remove anything.
 */
#include "models/filteredfileinfolistmodel.h"

#include "providers/filteredfileinfolistprovider.h"

#include "core/utils/dcheckmessage.h"
#include "core/utils/qtsingleshottimer.h"

namespace {

// Names come from senders: one that is empty, a dot entry or holds a
// separator would name a path outside the directory.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

}  // namespace

FilteredFileInfoListModel::FilteredFileInfoListModel(QObject* parent)
    : FilteredFileInfoListModel(QtSingleShotTimer::factory(), parent)
{
}

FilteredFileInfoListModel::FilteredFileInfoListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : QSortFilterProxyModel(parent)
    , provider_(new FilteredFileInfoListProvider(timerFactory, this))
{
    setObjectName(QStringLiteral("FilteredFileInfoListModel"));
    // Changed data in the source no longer refilters or sorts rows by itself; a new filter or new
    // ids take effect through invalidateFilter().
    setDynamicSortFilter(false);
    connect(provider_, &FilteredFileInfoListProvider::loaded, this, &FilteredFileInfoListModel::setVisibleFileInfos);
}

FilteredFileInfoListModel::~FilteredFileInfoListModel() = default;

QString FilteredFileInfoListModel::filterString() const { return provider_->filter(); }

void FilteredFileInfoListModel::setSourceModel(QAbstractItemModel* model)
{
    // Null is handled first, because the cast below would also give null and end in the DCHECK.
    if (!model) {
        source_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* files = qobject_cast<FileInfoListModel*>(model);
    if (!files) {
        DCHECK(false) << "Source model must be FileInfoListModel";
        return;
    }
    // Set before the base call: attaching the model can run filterAcceptsRow(), which refuses
    // every row while source_ is null.
    source_ = files;
    QSortFilterProxyModel::setSourceModel(files);
}

void FilteredFileInfoListModel::setFilterString(QString string)
{
    if (!source_ || !source_->isInitialized())
        return;
    provider_->setFilterParams(source_->rootDirectory(), source_->selectType(), string);
    // The ids found for the previous text must not filter the new one. The provider gets its
    // parameters first, since the refiltering started here reads provider_->filter().
    setVisibleFileInfos(source_->rootDirectory(), source_->selectType(), {});
}

void FilteredFileInfoListModel::setVisibleFileInfos(QUrl directory, FileInfoListModel::SelectType selectType,
                                                    QList<qint64> accepted)
{
    // An answer may arrive after the dialog has moved on; one for another directory or select type
    // is dropped.
    if (!source_ || directory != source_->rootDirectory() || selectType != source_->selectType())
        return;
    visibleFileIds_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    invalidateFilter();
}

bool FilteredFileInfoListModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!source_)
        return false;
    const QString filter = provider_->filter();
    if (filter.isEmpty())
        return true;
    const QModelIndex index = source_->index(sourceRow, 0, sourceParent);
    // Once ids are known, they alone decide: with ids 5 and 9, file 7 is hidden even if its name
    // contains the filter. An empty set leaves the choice to the names.
    if (!visibleFileIds_.isEmpty())
        return visibleFileIds_.contains(source_->fileInfoIdAt(index));
    if (!index.isValid())
        return false;
    return source_->data(index, FileInfoListModel::NameRole).toString().contains(filter, Qt::CaseInsensitive);
}

void FilteredFileInfoListModel::remove(QModelIndexList indexes)
{
    if (!source_ || indexes.isEmpty())
        return;
    // All indexes are mapped before the removal starts, because removing rows shifts the proxy and
    // would leave the remaining indexes stale.
    QModelIndexList mapped;
    mapped.reserve(indexes.size());
    for (const QModelIndex& index : indexes)
        mapped.append(mapToSource(index));
    source_->remove(mapped);
}

Int64 FilteredFileInfoListModel::totalSize() const
{
    if (!source_)
        return Int64(0);
    qint64 total = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const QVariant value = source_->data(mapToSource(index(row, 0)), FileInfoListModel::SizeRole);
        // Sums just the rows that pass the filter. A missing or negative size adds nothing: 300,
        // -1 and 200 give 500.
        const qint64 size = value.canConvert<Int64>() ? value.value<Int64>().value : 0;
        if (size > 0)
            total += size;
    }
    return Int64(total);
}

QVariant FilteredFileInfoListModel::initiatorId(QModelIndex proxyIndex) const
{
    if (!source_)
        return {};
    return source_->data(mapToSource(proxyIndex), FileInfoListModel::InitiatorIdRole);
}

QVariantList FilteredFileInfoListModel::filePathList(QModelIndexList proxyIndexes) const
{
    QVariantList urls;
    if (!source_)
        return urls;
    const QUrl root = source_->rootDirectory();
    const QString directory = root.path(QUrl::FullyDecoded);
    for (const QModelIndex& proxyIndex : proxyIndexes) {
        const QString name = source_->data(mapToSource(proxyIndex), FileInfoListModel::NameRole).toString();
        // A skipped name leaves no gap, so the result can be shorter than the input and positions
        // need not correspond.
        if (!isPlainFileName(name))
            continue;
        QUrl url;
        url.setScheme(root.scheme());
        // DecodedMode matches the decoded directory above: a percent sign in a name, as in
        // "50%20.txt", stays a literal character instead of becoming an escape.
        url.setPath(directory + QLatin1Char('/') + name, QUrl::DecodedMode);
        urls.append(QVariant::fromValue(url));
    }
    return urls;
}
