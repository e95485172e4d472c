/*
 * Filters a flat source and decides how a change of the filter is announced. refilterRows()
 * compares the rows shown now with fresh answers, counts the changed ranges, and then resets,
 * announces the ranges or does nothing. While the base class rebuilds its mapping,
 * filterAcceptsRow() reads the stored answers instead of asking acceptsRow() again.
 */
#include "models/refilteringproxymodel.h"

RefilteringProxyModel::RefilteringProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Connected in the constructor, so it runs before the slots that views connect later; a view
    // asking for rows in its own slot sets the flag again.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { asked_ = false; });
}

int RefilteringProxyModel::rowCount(const QModelIndex& parent) const
{
    asked_ = true;
    return QSortFilterProxyModel::rowCount(parent);
}

QModelIndex RefilteringProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    asked_ = true;
    return QSortFilterProxyModel::index(row, column, parent);
}

void RefilteringProxyModel::refilterRows()
{
    const QAbstractItemModel* source = sourceModel();
    if (!source || !asked_) {
        invalidateFilter();
        return;
    }
    const int rows = source->rowCount();
    std::vector<char> shown(static_cast<size_t>(rows), 0);
    const int shownRows = rowCount();
    for (int row = 0; row < shownRows; ++row) {
        // Proxy rows may be sorted differently, so the marks are kept by source row, the order in
        // which the answers are made.
        const int sourceRow = mapToSource(index(row, 0)).row();
        if (sourceRow >= 0 && sourceRow < rows)
            shown[static_cast<size_t>(sourceRow)] = 1;
    }
    answers_.assign(static_cast<size_t>(rows), 0);
    int ranges = 0;
    bool changing = false;
    for (int row = 0; row < rows; ++row) {
        const char accepted = acceptsRow(row) ? 1 : 0;
        answers_[static_cast<size_t>(row)] = accepted;
        // Neighbouring changes count as one range: if rows 1, 8 and 9 change, there are two. Nine
        // ranges exceed kFewRanges and lead to a reset, eight do not.
        const bool changed = accepted != shown[static_cast<size_t>(row)];
        if (changed && !changing)
            ++ranges;
        changing = changed;
    }
    answering_ = true;
    if (ranges > kFewRanges) {
        // The proxy drops its mapping on its own reset.
        beginResetModel();
        endResetModel();
    } else if (ranges > 0) {
        invalidateFilter();
    }
    // Made again while the answers stand, whoever asks first.
    rowCount();
    answering_ = false;
    answers_.clear();
}

bool RefilteringProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    if (answering_ && sourceRow >= 0 && static_cast<size_t>(sourceRow) < answers_.size())
        return answers_[static_cast<size_t>(sourceRow)] != 0;
    return acceptsRow(sourceRow);
}
