// The filtered file info list over a listed file info list model: name
// matches at once, one debounced repository query per burst with the text of
// that moment, stale and empty answers, the wrong source, and the dialog's
// questions about the shown rows.

#include "models/filteredfileinfolistmodel.h"

#include "models/fileinfolistmodel.h"
#include "serviceregistry.h"
#include "support/desktop/fakelistingfilerepository.h"
#include "support/manualtimerclock.h"

#include <QCoreApplication>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Root directory of each listing here; the query test expects it back in the request, and the path
// test expects its scheme and path in front of the file name.
const QUrl kFilesDirectory(QStringLiteral("container:/chats/7"));

// The initiator is derived from the id so that a test can tell whose it got: file 1 has initiator
// 201.
CoreApi::FileInfo namedFile(qint64 id, const QString& name, qint64 size = 0)
{
    CoreApi::FileInfo record;
    record.id = id;
    record.name = name;
    record.fileSize = size;
    record.initiator = 200 + id;
    return record;
}

class FilteredFileInfoListModelTest : public ::testing::Test
{
protected:
    // The fake is registered before the models exist, so it is in place whenever they look the
    // repository up.
    void SetUp() override
    {
        repository_ = new FakeListingFileRepository;
        ASSERT_TRUE(ServiceRegistry::instance().add<IFileRepository>(repository_));
        files_ = std::make_unique<FileInfoListModel>();
        filtered_ = std::make_unique<FilteredFileInfoListModel>(clock_.factory(), nullptr);
        filtered_->setSourceModel(files_.get());
    }
    // Taken down in reverse: the proxy before its source, and both before the repository leaves
    // the registry.
    void TearDown() override
    {
        filtered_.reset();
        files_.reset();
        ServiceRegistry::instance().remove<IFileRepository>();
    }

    // Setting the root directory makes the model ask for a listing, which stays open until the
    // fake answers it; the event loop then delivers what was queued. A test that needs an
    // unanswered listing sets the root directory itself.
    void list(const QList<CoreApi::FileInfo>& records)
    {
        files_->setRootDirectory(kFilesDirectory);
        repository_->answerLastList(records);
        QCoreApplication::processEvents();
    }
    // "rep" matches files 1 and 3, the first only when case is ignored; "note" matches file 2
    // alone.
    void listNamed()
    {
        list({namedFile(1, QStringLiteral("Report.pdf")), namedFile(2, QStringLiteral("notes.txt")),
              namedFile(3, QStringLiteral("prepaid.REP")), namedFile(4, QStringLiteral("photo.png"))});
    }
    void advance(qint64 ms)
    {
        clock_.advance(ms);
        QCoreApplication::processEvents();
    }
    // The query is an index into the fake's requests in the order they were sent, so an older
    // request can be answered after the text has changed.
    void answer(std::size_t query, const QList<qint64>& ids)
    {
        repository_->answerFilter(query, ids);
        QCoreApplication::processEvents();
    }
    // Ids are read through the proxy's mapping to the source, so the result follows the shown rows
    // and their order.
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (int row = 0; row < filtered_->rowCount(); ++row)
            ids.append(files_->fileInfoIdAt(filtered_->mapToSource(filtered_->index(row, 0))));
        return ids;
    }

    ManualTimerClock clock_;
    FakeListingFileRepository* repository_ = nullptr;
    std::unique_ptr<FileInfoListModel> files_;
    std::unique_ptr<FilteredFileInfoListModel> filtered_;
};

TEST_F(FilteredFileInfoListModelTest, NameMatchesAtOnceThenOneQueryWithTheTextOfThatMoment)
{
    listNamed();
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 3, 4}));

    filtered_->setFilterString(QStringLiteral("re"));
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 3}));
    advance(1000);
    filtered_->setFilterString(QStringLiteral("rep"));
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 3}));
    EXPECT_EQ(filtered_->filterString(), QStringLiteral("rep"));
    EXPECT_TRUE(repository_->filters.empty());

    // The running timer is not restarted by the second keystroke.
    advance(249);
    EXPECT_TRUE(repository_->filters.empty());
    // 1000 + 249 + 1 makes 1250 ms since the first keystroke but only 250 since the second; a
    // restarted timer would still be silent here.
    advance(1);
    ASSERT_EQ(repository_->filters.size(), 1u);
    EXPECT_EQ(repository_->filters[0].filter, QStringLiteral("rep"));
    EXPECT_EQ(repository_->filters[0].directory, kFilesDirectory);
    EXPECT_EQ(repository_->filters[0].selectType, CoreApi::FileListSelectType(0));

    // The core's answer decides, even against the names.
    answer(0, {3, 4});
    // File 4 is shown though its name lacks the text, and file 1 is gone though its name has it.
    EXPECT_EQ(shownIds(), (QList<qint64>{3, 4}));
    // Four more delays pass without a keystroke, and the timer does not fire again.
    advance(5000);
    EXPECT_EQ(repository_->filters.size(), 1u);
}

TEST_F(FilteredFileInfoListModelTest, StaleAnswerIsDropped)
{
    listNamed();
    filtered_->setFilterString(QStringLiteral("rep"));
    advance(1250);
    ASSERT_EQ(repository_->filters.size(), 1u);
    filtered_->setFilterString(QStringLiteral("note"));
    // This answers the request for "rep" while the text is already "note"; if it were applied,
    // files 1 and 3 would be shown.
    answer(0, {1, 3});
    EXPECT_EQ(shownIds(), (QList<qint64>{2}));
}

TEST_F(FilteredFileInfoListModelTest, EmptyAnswerKeepsTheNameMatch)
{
    listNamed();
    filtered_->setFilterString(QStringLiteral("rep"));
    advance(1250);
    answer(0, {});
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 3}));
}

TEST_F(FilteredFileInfoListModelTest, SameTextAgainSendsNothingAndFallsBackToNames)
{
    listNamed();
    filtered_->setFilterString(QStringLiteral("rep"));
    advance(1250);
    // File 4 does not match by name, so the core's answer and the name match cannot be confused
    // below.
    answer(0, {4});
    ASSERT_EQ(shownIds(), (QList<qint64>{4}));

    // Setting the text again discards the core's answer even though the text is equal, but starts
    // no new request.
    filtered_->setFilterString(QStringLiteral("rep"));
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 3}));
    advance(5000);
    EXPECT_EQ(repository_->filters.size(), 1u);

    // An empty text shows everything.
    filtered_->setFilterString(QString());
    EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 3, 4}));
}

TEST_F(FilteredFileInfoListModelTest, FilterBeforeTheDataIsDropped)
{
    // The listing is left unanswered, so the model has no data when the text arrives; the text is
    // not even stored.
    files_->setRootDirectory(kFilesDirectory);
    filtered_->setFilterString(QStringLiteral("rep"));
    EXPECT_EQ(filtered_->filterString(), QString());
    advance(5000);
    EXPECT_TRUE(repository_->filters.empty());
}

TEST_F(FilteredFileInfoListModelTest, SourceOfAnotherClassKeepsTheOldSource)
{
    listNamed();
    QStringListModel other(QStringList{QStringLiteral("x")});
    // The failed check writes its message to stderr and execution goes on, so both the message and
    // the kept source can be tested.
    testing::internal::CaptureStderr();
    filtered_->setSourceModel(&other);
    const std::string dchecks = testing::internal::GetCapturedStderr();
    EXPECT_NE(dchecks.find("Source model must be FileInfoListModel"), std::string::npos) << dchecks;
    EXPECT_EQ(filtered_->sourceModel(), files_.get());
    EXPECT_EQ(filtered_->rowCount(), 4);
}

TEST_F(FilteredFileInfoListModelTest, TotalSizeSkipsNegativeSizes)
{
    EXPECT_EQ(filtered_->totalSize().value, 0);
    list({namedFile(1, QStringLiteral("a"), 10), namedFile(2, QStringLiteral("b"), -5),
          namedFile(3, QStringLiteral("c"), 30)});
    // 10 + 30: the size of -5 is left out, not subtracted, which would give 35.
    EXPECT_EQ(filtered_->totalSize().value, 40);
    filtered_->setFilterString(QStringLiteral("c"));
    // The total covers the shown rows only, here file 3.
    EXPECT_EQ(filtered_->totalSize().value, 30);
}

TEST_F(FilteredFileInfoListModelTest, FilePathsKeepTheSchemeAndRefuseNamesLeavingTheDirectory)
{
    // Only the first name stays inside the directory: the others hold a slash or a backslash, or
    // are the parent directory itself.
    list({namedFile(1, QStringLiteral("a b.png"), 1), namedFile(2, QStringLiteral("../x"), 1),
          namedFile(3, QStringLiteral(".."), 1), namedFile(4, QStringLiteral("sub\\y"), 1)});
    const QVariantList urls = filtered_->filePathList(
        {filtered_->index(0, 0), filtered_->index(1, 0), filtered_->index(2, 0), filtered_->index(3, 0)});
    ASSERT_EQ(urls.size(), 1);
    const QUrl url = urls.at(0).toUrl();
    EXPECT_EQ(url.scheme(), QStringLiteral("container"));
    EXPECT_EQ(url.path(), QStringLiteral("/chats/7/a b.png"));
    EXPECT_EQ(filtered_->initiatorId(filtered_->index(0, 0)).value<Int64>().value, 201);
}

TEST_F(FilteredFileInfoListModelTest, RemoveMapsTheShownRowsToTheSource)
{
    listNamed();
    filtered_->setFilterString(QStringLiteral("rep"));
    filtered_->remove({});
    EXPECT_TRUE(repository_->removals.empty());
    // Shown row 1 is file 3, while row 1 of the source is file 2; an index passed on unmapped
    // would remove the wrong file.
    filtered_->remove({filtered_->index(1, 0)});
    ASSERT_EQ(repository_->removals.size(), 1u);
    EXPECT_EQ(repository_->removals[0].ids, (QList<qint64>{3}));
}

}  // namespace
