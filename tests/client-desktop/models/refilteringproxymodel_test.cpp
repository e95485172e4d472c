// A filter's new answers as its views are told of them: a few changed ranges
// one by one, more as one reset, the same rows either way.

#include "models/refilteringproxymodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Opens the base class's protected refilterRows() to the tests and takes its answers from a
// function that can be replaced. Assigning accepts alone tells the views nothing; refilter() has
// to follow for the rows already there.
class PredicateFilter : public RefilteringProxyModel
{
public:
    std::function<bool(const QString&)> accepts = [](const QString&) { return true; };
    void refilter() { refilterRows(); }

protected:
    // The row is one of the source model, not of the filtered list, so the text must be read from
    // sourceModel().
    bool acceptsRow(int sourceRow) const override
    {
        return accepts(sourceModel()->index(sourceRow, 0).data().toString());
    }
};

QStringList rowsOf(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 0).data().toString();
    return rows;
}

TEST(RefilteringProxyModelTest, ManyChangedRangesMakeOneResetAFewArriveOneByOne)
{
    // 30 rows: a0 b1 c2 a3 b4 c5 ... the letter going round.
    QStringList names;
    for (int k = 0; k < 30; ++k)
        names << QString(QChar('a' + k % 3)) + QString::number(k);
    QStringListModel source(names);
    PredicateFilter filter;
    filter.setSourceModel(&source);
    // The tester follows the filter's signals and checks that they agree with the rows; Fatal
    // makes a mismatch end the run.
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&filter, &QAbstractItemModel::modelReset);
    QSignalSpy removals(&filter, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(&filter, &QAbstractItemModel::rowsInserted);

    struct Step
    {
        const char* what;
        std::function<bool(const QString&)> accepts;
        QStringList rows;
        // The counts apply to one step, since the spies are cleared before each pass.
        int resets;
        int removals;
        int insertions;
    };
    const auto startsWith = [](const char* prefix) {
        return [prefix](const QString& name) { return name.startsWith(QLatin1String(prefix)); };
    };
    // Each step starts from the rows the previous one left, so their order matters. The first
    // removes ten runs of two, b1 c2 to b28 c29, and makes a reset. The third drops a0 to a9 and
    // a21 to a27, two runs in the filtered list, and so gives two removals.
    const std::vector<Step> steps{
        {"the a rows out of all: ten separate ranges removed", startsWith("a"),
         {"a0", "a3", "a6", "a9", "a12", "a15", "a18", "a21", "a24", "a27"}, 1, 0, 0},
        {"the same answers: nothing to tell", startsWith("a"),
         {"a0", "a3", "a6", "a9", "a12", "a15", "a18", "a21", "a24", "a27"}, 0, 0, 0},
        {"the a1 rows: one range and one row left, two removals", startsWith("a1"), {"a12", "a15", "a18"}, 0, 2,
         0},
        {"the b rows: rows out and in, in many ranges", startsWith("b"),
         {"b1", "b4", "b7", "b10", "b13", "b16", "b19", "b22", "b25", "b28"}, 1, 0, 0},
        {"a15 back among them: one insertion",
         [](const QString& name) { return name.startsWith(QLatin1Char('b')) || name == QLatin1String("a15"); },
         {"b1", "b4", "b7", "b10", "b13", "a15", "b16", "b19", "b22", "b25", "b28"}, 0, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        resets.clear();
        removals.clear();
        insertions.clear();
        filter.accepts = step.accepts;
        filter.refilter();
        EXPECT_EQ(rowsOf(filter), step.rows);
        EXPECT_EQ(resets.size(), step.resets);
        EXPECT_EQ(removals.size(), step.removals);
        EXPECT_EQ(insertions.size(), step.insertions);
        // Comparing texts in the filter is not enough: the mapping back must also reach the right
        // source row, after a reset as well as after single ranges.
        for (int row = 0; row < filter.rowCount(); ++row)
            EXPECT_EQ(source.index(filter.mapToSource(filter.index(row, 0)).row(), 0).data().toString(),
                      step.rows.value(row));
    }
}

// Rows the source gains or renames later are filtered as they come, by the
// answers of then, not those kept from the last pass.
TEST(RefilteringProxyModelTest, RowsChangedAfterAPassAreFilteredAnew)
{
    QStringListModel source(QStringList{"ann", "bob", "anna", "ben"});
    PredicateFilter filter;
    filter.setSourceModel(&source);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.accepts = [](const QString& name) { return name.startsWith(QLatin1Char('a')); };
    filter.refilter();
    ASSERT_EQ(rowsOf(filter), (QStringList{"ann", "anna"}));
    // The new row is empty at first and so is refused; it appears when its text is set to abe. No
    // refilter() follows, since the filter has to react to the source's own signals.
    source.insertRows(0, 1);
    source.setData(source.index(0, 0), QStringLiteral("abe"));
    // The insertion moved the rows down by one, so row 2 is bob, which was hidden and comes into
    // view under its new name.
    source.setData(source.index(2, 0), QStringLiteral("alf"));
    EXPECT_EQ(rowsOf(filter), (QStringList{"abe", "ann", "alf", "anna"}));
}

}  // namespace
