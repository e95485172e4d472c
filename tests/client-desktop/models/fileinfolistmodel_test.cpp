// The file info list over a recording file repository: the first listing by
// date, re-sorting as one layout change that keeps persistent indexes on their
// files, added and removed files, the type label and removal requests.

#include "models/fileinfolistmodel.h"

#include "int64.h"
#include "serviceregistry.h"
#include "support/desktop/fakelistingfilerepository.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Listings pass this URL on whole, while a removal request carries only its path, without the
// scheme.
const QUrl kChatDirectory(QStringLiteral("container:/chats/7"));

// Derives the other fields from the id so that tests can predict them: id 5 has initiator 105 and
// message 1005. Each higher id is one second older, so ascending ids are the newest-first order.
// Id 1 is created at 1699999999000 ms and id 4 at 1699999996000 ms.
CoreApi::FileInfo fileRecord(qint64 id, const QString& name, qint64 size = 0)
{
    CoreApi::FileInfo record;
    record.id = id;
    record.name = name;
    record.fileSize = size;
    record.initiator = 100 + id;
    record.messageId = 1000 + id;
    record.dateTimeCreate = QDateTime::fromMSecsSinceEpoch(1700000000000 - id * 1000, Qt::UTC);
    return record;
}

// Lists the ids in row order, so one comparison covers both the content and the order of the rows.
QList<qint64> rowIds(const FileInfoListModel& model)
{
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.fileInfoIdAt(model.index(row)));
    return ids;
}

class FileInfoListModelTest : public ::testing::Test
{
protected:
    // The model is built without arguments and finds the repository through the registry, so the
    // repository has to be registered first.
    void SetUp() override
    {
        repository_ = new FakeListingFileRepository;
        ASSERT_TRUE(ServiceRegistry::instance().add<IFileRepository>(repository_));
        model_ = std::make_unique<FileInfoListModel>();
    }
    // Runs in the reverse order of SetUp: the model goes while its repository is still registered.
    // Clearing the registry then lets the next test add its own.
    void TearDown() override
    {
        model_.reset();
        ServiceRegistry::instance().remove<IFileRepository>();
    }

    // Lists the directory with the records, answering the request it makes.
    void listDirectory(const QList<CoreApi::FileInfo>& records, const QUrl& answeredFor = kChatDirectory)
    {
        model_->setRootDirectory(kChatDirectory);
        // A failed ASSERT leaves only this helper and not the calling test, but it does keep the
        // next line from answering a request that was never made.
        ASSERT_FALSE(repository_->lists.empty());
        repository_->answerLastList(records, answeredFor);
        // Lets an answer that waits in the event queue reach the model before the test looks at
        // the rows.
        QCoreApplication::processEvents();
    }
    // Answers the latest sort request. The type and order are passed separately from the ids
    // because the model compares them with its current ones before it uses the ids.
    void answerSort(const QList<qint64>& ids, CoreApi::FileListSortType type, Qt::SortOrder order)
    {
        ASSERT_FALSE(repository_->sorts.empty());
        repository_->answerLastSort(ids, type, order);
        QCoreApplication::processEvents();
    }
    // Four files, listed newest first.
    void listFour()
    {
        // The sizes are mixed so that sorting by size really moves rows: 10, 20, 30 and 40 belong
        // to ids 2, 4, 1 and 3.
        listDirectory({fileRecord(1, QStringLiteral("a.png"), 30), fileRecord(2, QStringLiteral("b.png"), 10),
                       fileRecord(3, QStringLiteral("c.png"), 40), fileRecord(4, QStringLiteral("d.png"), 20)});
    }

    FakeListingFileRepository* repository_ = nullptr;
    std::unique_ptr<FileInfoListModel> model_;
};

TEST_F(FileInfoListModelTest, NewDirectoryIsListedByDateNewestFirst)
{
    listFour();
    ASSERT_EQ(repository_->lists.size(), 1u);
    EXPECT_EQ(repository_->lists[0].directory, kChatDirectory);
    // The core's sort types are written as numbers here. The tests pair 0 with Name, 2 with Size
    // and 3 with DateTime.
    EXPECT_EQ(repository_->lists[0].sortType, CoreApi::FileListSortType(3));
    EXPECT_EQ(repository_->lists[0].order, Qt::DescendingOrder);
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{1, 2, 3, 4}));

    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    answerSort({2, 4, 1, 3}, CoreApi::FileListSortType(2), Qt::AscendingOrder);
    // The model has to have left the date order by now, or the return to it below would not be a
    // change and the two signal counts would fail.
    ASSERT_EQ(model_->sortType(), FileInfoListModel::Size);

    // Another directory starts over in date order, whatever was chosen.
    QSignalSpy typeChanged(model_.get(), &FileInfoListModel::sortTypeChanged);
    QSignalSpy orderChanged(model_.get(), &FileInfoListModel::sortOrderChanged);
    model_->setRootDirectory(QUrl(QStringLiteral("container:/chats/8")));
    // The old rows go at once, before the new directory's answer, so they are never shown under
    // the new directory.
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_FALSE(model_->isInitialized());
    EXPECT_EQ(model_->sortType(), FileInfoListModel::DateTime);
    EXPECT_EQ(model_->sortOrder(), Qt::DescendingOrder);
    // Going from Size ascending to DateTime descending changes both values, and each is announced
    // once.
    EXPECT_EQ(typeChanged.count(), 1);
    EXPECT_EQ(orderChanged.count(), 1);
    ASSERT_EQ(repository_->lists.size(), 2u);
    EXPECT_EQ(repository_->lists[1].sortType, CoreApi::FileListSortType(3));
    EXPECT_EQ(repository_->lists[1].order, Qt::DescendingOrder);

    // The same directory again asks for nothing.
    model_->setRootDirectory(QUrl(QStringLiteral("container:/chats/8")));
    // Still two requests, so setting an equal URL neither clears nor reloads the list.
    EXPECT_EQ(repository_->lists.size(), 2u);
}

// The dialog's tabs: another kind of file lists the directory afresh for that
// kind, and a late answer for the kind before is not shown.
TEST_F(FileInfoListModelTest, AnotherSelectTypeListsTheDirectoryAfreshForThatKind)
{
    listFour();
    QSignalSpy selectChanged(model_.get(), &FileInfoListModel::selectTypeChanged);
    model_->setSelectType(FileInfoListModel::Images);
    EXPECT_EQ(selectChanged.count(), 1);
    // As with a new directory, the rows are dropped as soon as the kind changes and the model is
    // uninitialized until the answer comes.
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_FALSE(model_->isInitialized());
    ASSERT_EQ(repository_->lists.size(), 2u);
    EXPECT_EQ(repository_->lists[1].selectType, CoreApi::FileListSelectType(1));
    EXPECT_EQ(repository_->lists[1].directory, kChatDirectory);

    {
        LogCapture log("com.zorvek.models.FileInfoListModel", QtWarningMsg);
        // Uses the first request's delegate a second time. The directory and the sort order match
        // what the model wants and only the select type differs, 0 instead of 1, so the kind alone
        // has to be enough to reject the answer.
        repository_->lists[0].delegate(kChatDirectory, CoreApi::FileListSelectType(0), CoreApi::FileListSortType(3),
                                       Qt::DescendingOrder, {fileRecord(9, QStringLiteral("old.txt"))});
        QCoreApplication::processEvents();
        EXPECT_EQ(model_->rowCount(), 0);
    }
    repository_->answerLastList({fileRecord(2, QStringLiteral("b.png")), fileRecord(4, QStringLiteral("d.png"))});
    QCoreApplication::processEvents();
    // The answer for the requested kind is still accepted after the late one was dropped.
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{2, 4}));

    // The same kind again asks for nothing.
    model_->setSelectType(FileInfoListModel::Images);
    EXPECT_EQ(repository_->lists.size(), 2u);
    EXPECT_EQ(selectChanged.count(), 1);
}

TEST_F(FileInfoListModelTest, DataForAnotherDirectoryIsIgnored)
{
    LogCapture log("com.zorvek.models.FileInfoListModel", QtWarningMsg);
    // The model asked for chats/7 and the answer names chats/9. The record itself is valid, so the
    // mismatch of the directory is the only ground for ignoring it.
    listDirectory({fileRecord(1, QStringLiteral("a.png"))}, QUrl(QStringLiteral("container:/chats/9")));
    EXPECT_EQ(model_->rowCount(), 0);
    EXPECT_FALSE(model_->isInitialized());
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("is ignored due to model params differ")));
}

TEST_F(FileInfoListModelTest, ResortIsOneLayoutChangeThatKeepsPersistentIndexes)
{
    listFour();
    // Views hold such indexes for selections and the current row. They have to stay with their
    // file when the rows move, not with the row number.
    QPersistentModelIndex onFirst(model_->index(0));  // id 1
    QPersistentModelIndex onLast(model_->index(3));   // id 4
    QSignalSpy aboutToChange(model_.get(), &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
    QSignalSpy typeChanged(model_.get(), &FileInfoListModel::sortTypeChanged);
    QSignalSpy orderChanged(model_.get(), &FileInfoListModel::sortOrderChanged);

    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    ASSERT_EQ(repository_->sorts.size(), 1u);
    EXPECT_EQ(repository_->sorts[0].sortType, CoreApi::FileListSortType(2));
    EXPECT_EQ(repository_->sorts[0].order, Qt::AscendingOrder);
    // The rows 1, 2, 3, 4 become 2, 4, 1, 3. Id 1 moves from row 0 to row 2 and id 4 from row 3 to
    // row 1, which is what the two persistent indexes have to show below.
    answerSort({2, 4, 1, 3}, CoreApi::FileListSortType(2), Qt::AscendingOrder);

    EXPECT_EQ(rowIds(*model_), (QList<qint64>{2, 4, 1, 3}));
    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // A reset would show the right rows too, but it would invalidate the persistent indexes.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(onFirst.row(), 2);
    EXPECT_EQ(onLast.row(), 1);
    EXPECT_EQ(model_->fileInfoIdAt(onFirst), 1);
    // An ASSERT, because the next line reads the first recorded signal and there has to be one.
    ASSERT_EQ(typeChanged.count(), 1);
    EXPECT_EQ(typeChanged.at(0).at(0).value<FileInfoListModel::SortType>(), FileInfoListModel::Size);
    EXPECT_EQ(orderChanged.count(), 1);
    EXPECT_EQ(model_->sortOrder(), Qt::AscendingOrder);

    // The same order again changes nothing, whatever the answer holds.
    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    // The ids are shuffled on purpose. The type and order equal the current ones, so the model
    // stops before it looks at the ids and the rows stay.
    answerSort({3, 1, 4, 2}, CoreApi::FileListSortType(2), Qt::AscendingOrder);
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{2, 4, 1, 3}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(typeChanged.count(), 1);
}

TEST_F(FileInfoListModelTest, SortedListOfAnotherLengthIsRefused)
{
    listFour();
    LogCapture log("com.zorvek.models.FileInfoListModel", QtWarningMsg);
    // The refusal shows in two places: the failed check writes to stderr and the model logs a Qt
    // warning. Both are captured, and each CaptureStderr has to be closed by GetCapturedStderr
    // before the next one starts.
    testing::internal::CaptureStderr();
    model_->sort(FileInfoListModel::Name, Qt::AscendingOrder);
    // Three ids for four rows. Taking them would lose id 1, so the model keeps its rows and also
    // its old sort type.
    answerSort({4, 3, 2}, CoreApi::FileListSortType(0), Qt::AscendingOrder);
    const std::string dchecks = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(model_->sortType(), FileInfoListModel::DateTime);
    EXPECT_NE(dchecks.find("Must have same size"), std::string::npos) << dchecks;
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("is ignored due to logic error")));
}

TEST_F(FileInfoListModelTest, BeforeTheDataSortAndRemoveOnlyWarn)
{
    // The listing is requested but not answered, so the model has a directory and is not yet
    // initialized.
    model_->setRootDirectory(kChatDirectory);
    LogCapture log("com.zorvek.models.FileInfoListModel", QtWarningMsg);
    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    model_->remove({model_->index(0)});
    EXPECT_TRUE(repository_->sorts.empty());
    EXPECT_TRUE(repository_->removals.empty());
    // One warning for the sort and one for the removal, and neither call reached the repository.
    EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(FileInfoListModelTest, RolesOfARow)
{
    listDirectory({fileRecord(5, QStringLiteral("report.PDF"), 2048)});
    const QModelIndex row = model_->index(0);
    EXPECT_EQ(model_->data(row, FileInfoListModel::FileIdRole).value<Int64>().value, 5);
    EXPECT_EQ(model_->data(row, FileInfoListModel::NameRole).toString(), QStringLiteral("report.PDF"));
    // This role keeps the case of the file name, unlike the label of SuffixRole, which is lower
    // case.
    EXPECT_EQ(model_->data(row, FileInfoListModel::TypeRole).toString(), QStringLiteral("PDF"));
    EXPECT_EQ(model_->data(row, FileInfoListModel::SizeRole).value<Int64>().value, 2048);
    EXPECT_EQ(model_->data(row, FileInfoListModel::InitiatorIdRole).value<Int64>().value, 105);
    EXPECT_EQ(model_->data(row, FileInfoListModel::MessageId).value<Int64>().value, 1005);
    EXPECT_EQ(model_->data(row, FileInfoListModel::LastModifiedRole).toDateTime(),
              QDateTime::fromMSecsSinceEpoch(1700000000000 - 5000, Qt::UTC));
    // Invalid and RoleCount are no roles with data, so they give an empty value even for a valid
    // row.
    EXPECT_FALSE(model_->data(row, FileInfoListModel::Invalid).isValid());
    EXPECT_FALSE(model_->data(row, FileInfoListModel::RoleCount).isValid());
    // The list has one row, so index(1) is already past its end.
    EXPECT_FALSE(model_->data(model_->index(1), FileInfoListModel::NameRole).isValid());
    EXPECT_EQ(model_->roleNames().value(FileInfoListModel::SuffixRole), QByteArray("fileSuffix"));
    EXPECT_EQ(model_->roleNames().value(FileInfoListModel::MessageId), QByteArray("messageId"));
    EXPECT_EQ(model_->roleNames().size(), 9);
}

TEST_F(FileInfoListModelTest, TypeLabelHasAtMostFourCharacters)
{
    // The label is the part after the last dot in lower case. Up to four characters stay as they
    // are, so "JPEG" gives "jpeg" and "archive.tar.gz" gives "gz". A longer one becomes its first
    // character, two dots and its last: "docx1" gives "d..1" and "torrent" gives "t..t". Without a
    // suffix, or with nothing after the dot, it is "xxx".
    const struct
    {
        const char* name;
        const char* label;
    } cases[] = {
        {"Photo.JPEG", "jpeg"}, {"archive.tar.gz", "gz"}, {"notes", "xxx"},   {"a.docx1", "d..1"},
        {"film.torrent", "t..t"}, {"trailing.", "xxx"},   {"README", "xxx"}, {"report.PDF", "pdf"},
    };
    // The ids count from 1, because a record with id 0 gets no row and would shift the rows
    // against the cases.
    QList<CoreApi::FileInfo> records;
    for (const auto& c : cases)
        records.append(fileRecord(records.size() + 1, QString::fromUtf8(c.name)));
    listDirectory(records);
    ASSERT_EQ(model_->rowCount(), static_cast<int>(std::size(cases)));
    // The rows keep the order of the answer, so a row number is also the index of its case.
    for (int row = 0; row < model_->rowCount(); ++row)
        EXPECT_EQ(model_->data(model_->index(row), FileInfoListModel::SuffixRole).toString(),
                  QString::fromUtf8(cases[row].label))
            << cases[row].name;
}

TEST_F(FileInfoListModelTest, NullEntitiesAreNotAnnouncedAsRows)
{
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    // Three records come, but the one with id 0 makes no row. The announced range has to be 0 to
    // 1, since announcing 0 to 2 would make views expect a row that does not exist.
    listDirectory({fileRecord(1, QStringLiteral("a")), fileRecord(0, QStringLiteral("broken")),
                   fileRecord(2, QStringLiteral("b"))});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{1, 2}));
}

TEST_F(FileInfoListModelTest, AddedFileLandsAtItsSortedRowOnce)
{
    listFour();
    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    answerSort({2, 4, 1, 3}, CoreApi::FileListSortType(2), Qt::AscendingOrder);

    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    // The test fills the repository's own entity for id 9. Its size of 25 lies between id 4 with
    // 20 and id 1 with 30, so it belongs at row 2 in the size order.
    const QSharedPointer<FileInfo> added = repository_->getFileInfoById(9);
    added->setName(QStringLiteral("new.txt"));
    added->setSize(25);
    emit repository_->fileAdded(added);
    // The model does not work out the row itself. It asks for the ids sorted by its current type
    // and order, and inserts the file when the answer tells where it stands.
    ASSERT_EQ(repository_->sorts.size(), 2u);
    EXPECT_EQ(repository_->sorts[1].sortType, CoreApi::FileListSortType(2));
    EXPECT_EQ(repository_->sorts[1].order, Qt::AscendingOrder);
    // Until that answer comes, the new file is known to the model but has no row.
    EXPECT_EQ(model_->rowCount(), 4);

    testing::internal::CaptureStderr();
    // The second announcement comes while the file still waits for its row. The check reports it
    // on stderr, and the answer below must still insert one row only.
    emit repository_->fileAdded(added);  // announced twice
    std::string dchecks = testing::internal::GetCapturedStderr();
    EXPECT_NE(dchecks.find("FileInfo has been already presented in model"), std::string::npos) << dchecks;
    answerSort({2, 4, 9, 1, 3}, CoreApi::FileListSortType(2), Qt::AscendingOrder);
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{2, 4, 9, 1, 3}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model_->data(model_->index(2), FileInfoListModel::NameRole).toString(), QStringLiteral("new.txt"));

    // The same once more, now that the file has its row. The check reports it again and the count
    // stays at 5.
    testing::internal::CaptureStderr();
    emit repository_->fileAdded(added);
    dchecks = testing::internal::GetCapturedStderr();
    EXPECT_NE(dchecks.find("FileInfo has been already presented in model"), std::string::npos) << dchecks;
    EXPECT_EQ(model_->rowCount(), 5);
}

// A file that comes while another order is still asked for: the answers come
// in the order asked, and the last one must not take the rows back to the
// order before.
TEST_F(FileInfoListModelTest, AFileAddedWhileAnOrderIsAskedForEndsInThatOrder)
{
    listFour();
    // This request is left unanswered, so the model still shows the date order when the file
    // arrives.
    model_->sort(FileInfoListModel::Size, Qt::AscendingOrder);
    const QSharedPointer<FileInfo> added = repository_->getFileInfoById(9);
    added->setName(QStringLiteral("new.txt"));
    added->setSize(25);
    emit repository_->fileAdded(added);
    ASSERT_EQ(repository_->sorts.size(), 2u);

    // The core's answer to each request, in the order the request names.
    const QHash<int, QList<qint64>> byOrder{{2, {2, 4, 9, 1, 3}}, {3, {9, 1, 2, 3, 4}}};
    // Answers the requests one by one, oldest first, each with the parameters it was made with.
    // The events are processed in between, so the model finishes one answer before it gets the
    // next.
    for (const auto& request : repository_->sorts) {
        request.delegate(request.directory, request.selectType, request.sortType, request.order,
                         byOrder.value(int(request.sortType)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{2, 4, 9, 1, 3}));
    EXPECT_EQ(model_->sortType(), FileInfoListModel::Size);
    EXPECT_EQ(model_->sortOrder(), Qt::AscendingOrder);
}

TEST_F(FileInfoListModelTest, FileOfAnotherDirectoryIsNotListed)
{
    listFour();
    // The signal does not tell the model which directory the file is in. Only the sorted ids show
    // it: id 50 is missing from them, so it gets no row.
    emit repository_->fileAdded(repository_->getFileInfoById(50));
    // This directory's sorted ids do not hold it.
    answerSort({1, 2, 3, 4}, CoreApi::FileListSortType(3), Qt::DescendingOrder);
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{1, 2, 3, 4}));
    // Its later removal is not a row of this list either.
    emit repository_->fileRemoved(repository_->getFileInfoById(50));
    // The removal of an id without a row has to leave the other rows alone.
    EXPECT_EQ(model_->rowCount(), 4);
}

TEST_F(FileInfoListModelTest, RemovedFileAndChangedDataFollowTheRepository)
{
    listFour();
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    emit repository_->fileInfoDataChanged(repository_->getFileInfoById(3));
    ASSERT_EQ(changed.count(), 1);
    // Id 3 stands at row 2, and the first argument of dataChanged is the top left index of the
    // changed range.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);

    // A removal needs no sort request and no pass through the event loop, as the remaining rows
    // keep their order.
    emit repository_->fileRemoved(repository_->getFileInfoById(2));
    EXPECT_EQ(rowIds(*model_), (QList<qint64>{1, 3, 4}));
}

TEST_F(FileInfoListModelTest, RemoveAsksForTheDirectoryPathAndIdsWithZeroForInvalidIndexes)
{
    listFour();
    // The invalid index in the middle is not skipped but passed on as id 0, so the ids stay in
    // step with the indexes: {2, 0, 4}.
    model_->remove({model_->index(1), QModelIndex(), model_->index(3)});
    ASSERT_EQ(repository_->removals.size(), 1u);
    EXPECT_EQ(repository_->removals[0].directory.scheme(), QString());
    EXPECT_EQ(repository_->removals[0].directory.path(), QStringLiteral("/chats/7"));
    EXPECT_EQ(repository_->removals[0].ids, (QList<qint64>{2, 0, 4}));
    // Rows go when the repository announces the removal.
    EXPECT_EQ(model_->rowCount(), 4);
}

TEST_F(FileInfoListModelTest, SortInvalidatedAsksForTheRequestedOrder)
{
    listFour();
    // Left unanswered, so the current order is still by date while the name order is the requested
    // one.
    model_->sort(FileInfoListModel::Name, Qt::AscendingOrder);
    emit repository_->sortInvalidated();
    ASSERT_EQ(repository_->sorts.size(), 2u);
    // The new request has type 0 for the name and not 3 for the date. Repeating the current order
    // instead would lose what was just asked for.
    EXPECT_EQ(repository_->sorts[1].sortType, CoreApi::FileListSortType(0));
    EXPECT_EQ(repository_->sorts[1].order, Qt::AscendingOrder);
}

}  // namespace
