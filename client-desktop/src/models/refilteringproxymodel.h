#pragma once

#include <QSortFilterProxyModel>

#include <vector>

// A filter whose new answers reach the views as one reset when they change
// more than a few separate ranges of rows: told of hundreds of removals and
// insertions one by one, a list view moves and makes rows for each, where
// after a reset it makes only the rows it shows, from the top. A few ranges
// are announced one by one, so a view keeps its place. GUI thread.
class RefilteringProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit RefilteringProxyModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    // Ranges of changed rows announced one by one; more make one reset.
    static constexpr int kFewRanges = 8;

protected:
    // In place of invalidateFilter(): the filter asked once per source row.
    void refilterRows();
    // The filter's answer for a row of a flat source.
    virtual bool acceptsRow(int sourceRow) const = 0;

private:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const final;

    // The answers of the pass under way, read back while the mapping is made.
    std::vector<char> answers_;
    bool answering_ = false;
    // Whether rows were asked for since the last reset: until then there is
    // nobody to tell, and a pass would only be made twice.
    mutable bool asked_ = false;
};
