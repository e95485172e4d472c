// The file repository over the fake core: the listing orders, answers with
// the core gone, the change notices, removal inside a chat's directory only,
// the container URLs and the prepared-image store across threads.

#include "repositories/filerepository.h"

#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using SelectType = CoreApi::FileListSelectType;
using SortType = CoreApi::FileListSortType;

namespace {

// The size is derived from the id, so a test can tell whose record it got: id 8 gives 800, the
// figure the change notice test expects.
CoreApi::FileInfo fileRecord(qint64 id, const QString& name)
{
    CoreApi::FileInfo record;
    record.id = id;
    record.name = name;
    record.fileSize = 100 * id;
    return record;
}

// Tests set listed_ and names_, and the two hooks installed in SetUp answer the repository's core
// calls from them. The repository is declared after test_, so it is destroyed before the core it
// was built on.
class FileRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test_.start());
        // The hook ignores the path, filter, selection and sort it is given and returns listed_ as
        // it stands with code 0. Any difference between listed_ and what a delegate receives is
        // therefore the repository's doing.
        files().onGetFilesIdsList = [this](const QString&, const QString&, SelectType, SortType) {
            return CoreApi::Int64ListResult{0, listed_};
        };
        // An id missing from names_ gets a default record, which is how a test plays a file the
        // manager doesn't know.
        files().onGetFileInfoById = [this](qlonglong id) {
            const auto it = names_.find(id);
            return it == names_.end() ? CoreApi::FileInfo() : fileRecord(id, it->second);
        };
        repository_ = std::make_unique<FileRepository>(test_.core);
    }

    FakeFilesManager& files() { return *test_.core->files(); }
    // Emits from the core's thread, as the tests of the change notices need, then drains. Callers
    // check their results right after this returns, without waitUntil.
    template <typename Fn>
    void emitOnCore(Fn fn)
    {
        test_.core->onCoreThread([&] { fn(files()); });
        test_.drain();
    }

    RepositoryTestCore test_;
    QList<qint64> listed_;
    std::map<qint64, QString> names_;
    std::unique_ptr<FileRepository> repository_;
    QObject receiver_;
    const QUrl chat42_ = containerChatDirectoryUrl(42);
};

}  // namespace

TEST(ContainerUrlTest, AChatsDirectoryIsUnderChatsInTheContainerScheme)
{
    const QUrl url = containerChatDirectoryUrl(42);
    EXPECT_EQ(url.scheme(), "container");
    // The path keeps its leading slash. The same string is what the core receives as the
    // directory, as the listing and removal tests check.
    EXPECT_EQ(url.path(), "/.chats/42");
    EXPECT_EQ(containerUrlScheme(), "container");
}

TEST_F(FileRepositoryTest, AscendingReversesTheCoresOrderAndFilteredListsAlwaysUseTheDateOrder)
{
    // The core's list is taken as the descending one: 3, 2, 1 is delivered unchanged for
    // descending and turned round to 1, 2, 3 for ascending. The empty rows check that an empty
    // list still gets an answer.
    const struct
    {
        QList<qint64> core;
        Qt::SortOrder order;
        QList<qint64> delivered;
    } cases[] = {
        {{3, 2, 1}, Qt::AscendingOrder, {1, 2, 3}},
        {{3, 2, 1}, Qt::DescendingOrder, {3, 2, 1}},
        {{}, Qt::AscendingOrder, {}},
        {{}, Qt::DescendingOrder, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        listed_ = c.core;
        // The optional separates no answer yet from an answer with an empty list, which the last
        // two rows need.
        std::optional<QList<qint64>> ids;
        repository_->requestSortedFileIds(
            chat42_, SelectType::Images, SortType::Size, c.order,
            SortedFileIdsDelegate(&receiver_, [&](QUrl url, SelectType select, SortType sort, Qt::SortOrder order,
                                                  QList<qint64> got) {
                // The delegate gets the request's own arguments back beside the ids, so a receiver
                // can match an answer to what it asked for.
                EXPECT_EQ(url, chat42_);
                EXPECT_EQ(select, SelectType::Images);
                EXPECT_EQ(sort, SortType::Size);
                EXPECT_EQ(order, c.order);
                ids = got;
            }));
        ASSERT_TRUE(waitUntil([&] { return ids.has_value(); }));
        EXPECT_EQ(*ids, c.delivered);
    }
    // The first logged call belongs to the first row. The requested sort is passed through to the
    // core, while the order has to be applied by the repository.
    const FakeCallLog::Call sorted = files().calls("getFilesIdsList").first();
    EXPECT_EQ(sorted.arguments.at(0).toString(), "/.chats/42");
    EXPECT_EQ(sorted.arguments.at(3).value<SortType>(), SortType::Size);

    // Without clearing the log, first() below would still find a call from the sorted requests.
    files().clearCalls();
    listed_ = {3, 2, 1};
    std::optional<QList<qint64>> filtered;
    repository_->requestFilteredFileIds(chat42_, SelectType::All, "rep",
                                        FilteredFileIdsDelegate(&receiver_, [&](QUrl, SelectType, QString filter, QList<qint64> got) {
                                            EXPECT_EQ(filter, "rep");
                                            filtered = got;
                                        }));
    ASSERT_TRUE(waitUntil([&] { return filtered.has_value(); }));
    // A filtered list comes in the core's order; nothing is turned round, as the request has no
    // order argument.
    EXPECT_EQ(*filtered, QList<qint64>({3, 2, 1}));
    const FakeCallLog::Call call = files().calls("getFilesIdsList").first();
    EXPECT_EQ(call.arguments.at(1).toString(), "rep");
    // The filtered request takes no sort from its caller, so this value is chosen by the
    // repository itself.
    EXPECT_EQ(int(call.arguments.at(3).value<SortType>()), 3);
    EXPECT_EQ(call.thread, test_.core->coreThread());
}

TEST_F(FileRepositoryTest, AListCarriesEveryRecordInOrderAndAFailedListingIsEmpty)
{
    // Ascending turns 5, 9, 6 into 6, 9, 5, so the records should be b.png, the unknown 9 and
    // a.png. Id 9 is left out of names_ on purpose.
    listed_ = {5, 9, 6};
    names_ = {{5, "a.png"}, {6, "b.png"}};
    std::optional<QList<CoreApi::FileInfo>> records;
    repository_->requestFileInfoList(chat42_, SelectType::All, SortType::Name, Qt::AscendingOrder,
                                     FileInfoListDelegate(&receiver_, [&](QUrl, SelectType, SortType, Qt::SortOrder,
                                                                          QList<CoreApi::FileInfo> got) { records = got; }));
    ASSERT_TRUE(waitUntil([&] { return records.has_value(); }));
    ASSERT_EQ(records->size(), 3);
    EXPECT_EQ(records->at(0).name, "b.png");
    EXPECT_EQ(records->at(1).id, 0) << "unknown to the manager: zeroed, still listed";
    EXPECT_EQ(records->at(2).name, "a.png");

    // The failing answer carries ids as well, so an empty result shows that the code is checked
    // and the ids that came with it are dropped.
    files().onGetFilesIdsList = [](const QString&, const QString&, SelectType, SortType) {
        return CoreApi::Int64ListResult{1, {1, 2}};
    };
    // The earlier answer must be cleared, or the wait below would end at once on the old records.
    records.reset();
    repository_->requestFileInfoList(chat42_, SelectType::All, SortType::Name, Qt::DescendingOrder,
                                     FileInfoListDelegate(&receiver_, [&](QUrl, SelectType, SortType, Qt::SortOrder,
                                                                          QList<CoreApi::FileInfo> got) { records = got; }));
    ASSERT_TRUE(waitUntil([&] { return records.has_value(); }));
    EXPECT_TRUE(records->isEmpty());
}

TEST_F(FileRepositoryTest, WithTheCoreGoneOrADirectoryOutsideTheChatsEveryRequestAnswersEmptyAtOnce)
{
    // The core has a file to list and a plain name to remove, so an empty answer can't come from
    // an empty core.
    listed_ = {1};
    names_ = {{1, "x"}};
    files().onGetThumbnailById = [](qlonglong) { return QByteArray("thumb"); };
    // In turn: the right path under another scheme, a directory outside the chats, a path that
    // starts in a chat but climbs out through its dot segments, and the chats directory with no
    // chat id.
    const QUrl outside[] = {QUrl("file:///.chats/42"), QUrl("container:/etc"), QUrl("container:/.chats/42/../../x"),
                            QUrl("container:/.chats/")};
    for (const QUrl& url : outside) {
        SCOPED_TRACE(url.toString().toStdString());
        bool answered = false;
        // A direct delegate is used and answered is checked without waiting, so the callback has
        // to run before the request returns.
        repository_->requestSortedFileIds(url, SelectType::All, SortType::Name, Qt::AscendingOrder,
                                          SortedFileIdsDelegate::direct([&](QUrl got, SelectType, SortType, Qt::SortOrder,
                                                                            QList<qint64> ids) {
                                              EXPECT_EQ(got, url);
                                              EXPECT_TRUE(ids.isEmpty());
                                              answered = true;
                                          }));
        EXPECT_TRUE(answered);
        // Id 1 has a plain, known name, so the directory is the sole reason left to refuse the
        // removal.
        repository_->removeFiles(url, {1});
    }
    // Draining first gives any wrongly queued work the time to reach the fake, so that the zero
    // counts mean something.
    test_.drain();
    EXPECT_EQ(files().callCount("getFilesIdsList"), 0);
    EXPECT_EQ(files().callCount("removeFile"), 0);

    // With a null core the hooks above are out of reach, so the thumbnail is empty although
    // onGetThumbnailById would have given bytes.
    FileRepository orphan(nullptr);
    QStringList answers;
    orphan.requestFileThumbnail(7, FileThumbnailDelegate::direct([&](qint64 id, QByteArray bytes) {
        answers << QStringLiteral("thumbnail %1 %2").arg(id).arg(QString::fromLatin1(bytes));
    }));
    orphan.requestFileInfoList(chat42_, SelectType::Voice, SortType::Type, Qt::DescendingOrder,
                               FileInfoListDelegate::direct([&](QUrl url, SelectType select, SortType sort,
                                                                Qt::SortOrder order, QList<CoreApi::FileInfo> records) {
                                   answers << QStringLiteral("list %1 %2 %3 %4 %5")
                                                  .arg(url.path())
                                                  .arg(int(select))
                                                  .arg(int(sort))
                                                  .arg(int(order))
                                                  .arg(records.size());
                               }));
    orphan.requestFilteredFileIds(chat42_, SelectType::Media, "f",
                                  FilteredFileIdsDelegate::direct([&](QUrl, SelectType select, QString filter,
                                                                      QList<qint64> ids) {
                                      answers << QStringLiteral("filtered %1 %2 %3").arg(int(select)).arg(filter).arg(ids.size());
                                  }));
    orphan.removeFiles(chat42_, {1});
    // The trailing space after 7 is where the empty thumbnail bytes went. The list's last three
    // numbers are the sort, the order (descending is 1) and the record count.
    EXPECT_EQ(answers, QStringList({"thumbnail 7 ", "list /.chats/42 2 1 1 0", "filtered 3 f 0"}));
}

TEST_F(FileRepositoryTest, RemovalJoinsOnlyPlainKnownNamesToTheChatsDirectory)
{
    // Just id 1 may be removed. Names 2 and 5 climb to a parent, 3 and 6 hold a slash or
    // backslash, and 4 isn't in names_, so its record has an empty name.
    names_ = {{1, "a.txt"}, {2, "../x"}, {3, "b/c"}, {5, ".."}, {6, "d\\e"}};
    repository_->removeFiles(chat42_, {1, 2, 3, 4, 5, 6});
    test_.drain();
    const QList<FakeCallLog::Call> removed = files().calls("removeFile");
    ASSERT_EQ(removed.size(), 1);
    // The path is the chat's directory joined to the name the core's record gives for the id; the
    // caller passes ids alone.
    EXPECT_EQ(removed.first().arguments.first().toString(), "/.chats/42/a.txt");
    EXPECT_EQ(removed.first().thread, test_.core->coreThread());
}

TEST_F(FileRepositoryTest, ChangeNoticesUpdateTheEntityFirstAndADirtySortFollowsTheChange)
{
    names_ = {{8, "new.png"}};
    // One list collects all three signals, so their order relative to one another can be checked
    // as well as their content.
    QStringList order;
    QObject::connect(repository_.get(), &IFileRepository::fileAdded, &receiver_, [&](QSharedPointer<FileInfo> f) {
        order << QStringLiteral("added %1 %2").arg(f->id()).arg(f->name());
    });
    QObject::connect(repository_.get(), &IFileRepository::fileInfoDataChanged, &receiver_,
                     [&](QSharedPointer<FileInfo> f) { order << QStringLiteral("changed %1").arg(f->size()); });
    QObject::connect(repository_.get(), &IFileRepository::sortInvalidated, &receiver_, [&] { order << "sort"; });

    // Capturing starts before the emission so that a failed debug check printed while the notices
    // are handled is seen below.
    testing::internal::CaptureStderr();
    emitOnCore([](FakeFilesManager& m) {
        emit m.callbackFileWithIdInserted(8);
        // The flag tells whether the change also spoils the sorting: true gives the change and
        // then the sort notice, false the change alone.
        emit m.callbackFileWithIdChanged(8, true);
        emit m.callbackFileWithIdChanged(8, false);
    });
    const std::string onCore = testing::internal::GetCapturedStderr();
    EXPECT_EQ(onCore.find("[DCHECK"), std::string::npos) << onCore;
    // The name and size are read inside the handlers, so they show the entity was already filled
    // in when each signal came.
    EXPECT_EQ(order, QStringList({"added 8 new.png", "changed 800", "sort", "changed 800"}));
    EXPECT_EQ(repository_->getFileInfoById(8)->name(), "new.png");
}

TEST_F(FileRepositoryTest, ARemovalOfAnUnseenIdGivesACachedUnloadedEntityAndIdZeroANullOne)
{
    QList<QSharedPointer<FileInfo>> removed;
    QObject::connect(repository_.get(), &IFileRepository::fileRemoved, &receiver_,
                     [&](QSharedPointer<FileInfo> f) { removed << f; });
    // Nothing has asked for id 15 before, so the repository has to make an entity for the notice.
    // It stays unloaded, and a later lookup returns that same object.
    emitOnCore([](FakeFilesManager& m) { emit m.callbackFileWithIdRemoved(15); });
    ASSERT_EQ(removed.size(), 1);
    ASSERT_TRUE(removed.first());
    EXPECT_TRUE(removed.first()->isNotLoaded());
    EXPECT_EQ(repository_->getFileInfoById(15), removed.first());

    LogCapture critical("app.fileRepository", QtCriticalMsg);
    testing::internal::CaptureStderr();
    // Id zero still raises fileRemoved, but with a null pointer, so handlers must check it. The
    // message about the id goes to stderr and a critical line to the log category, hence the two
    // captures.
    emitOnCore([](FakeFilesManager& m) { emit m.callbackFileWithIdRemoved(0); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid fileInfoId"), std::string::npos) << err;
    ASSERT_EQ(removed.size(), 2);
    EXPECT_FALSE(removed.last());
    ASSERT_EQ(critical.lines().size(), 1);
    EXPECT_TRUE(critical.lines().first().endsWith("Invalid request")) << critical.lines().first().toStdString();
}

TEST_F(FileRepositoryTest, TheCacheHandsOutOneEntityPerIdUntilCleared)
{
    // Holding the first entity keeps its address in use, so the comparison after clearCache can't
    // be fooled by a new entity placed at the same address.
    const auto first = repository_->getFileInfoById(4);
    EXPECT_EQ(repository_->getFileInfoById(4), first);
    // The prepared images are kept apart from the entity cache: clearing one must not lose the
    // other.
    repository_->storePreparedImage({"img.png", {}});
    repository_->clearCache();
    EXPECT_NE(repository_->getFileInfoById(4), first);
    EXPECT_EQ(repository_->preparedImage("img.png").fileName, "img.png") << "the store stays";
}

TEST_F(FileRepositoryTest, ThePreparedImageStoreKeepsTheLastListPerNameAcrossThreads)
{
    CoreApi::ResizeInfoForSend small;
    small.width = 64;
    CoreApi::ResizeInfoForSend large;
    large.width = 1024;
    EXPECT_EQ(repository_->storePreparedImage({"p.jpg", {small}}), "p.jpg");
    // A second store under the same name replaces the list. Appending would leave three sizes, and
    // keeping the old one would leave one; two with 1024 first means the new list was taken whole
    // and in order.
    EXPECT_EQ(repository_->storePreparedImage({"p.jpg", {large, small}}), "p.jpg");
    const PreparedImage stored = repository_->preparedImage("p.jpg");
    ASSERT_EQ(stored.resizes.size(), 2);
    EXPECT_EQ(stored.resizes.first().width, 1024);
    // An unknown name gives an empty image, so callers recognise a miss by its empty file name.
    const PreparedImage absent = repository_->preparedImage("none.jpg");
    EXPECT_TRUE(absent.fileName.isEmpty());
    EXPECT_TRUE(absent.resizes.isEmpty());
    repository_->removePreparedImage("p.jpg");
    EXPECT_TRUE(repository_->preparedImage("p.jpg").fileName.isEmpty());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The size record is captured by value, so every thread works on its own copy and the
        // store is what they share.
        threads.emplace_back([this, t, small] {
            for (int i = 0; i < 500; ++i) {
                // Names hold the thread number, so no two threads touch the same name. Thread 2 at
                // step 13 uses t2-3, and each of a thread's ten names is stored and removed 50
                // times.
                const QString name = QStringLiteral("t%1-%2").arg(t).arg(i % 10);
                repository_->storePreparedImage({name, {small}});
                const PreparedImage read = repository_->preparedImage(name);
                // The read may be empty or hold the name asked for; a record stored under another
                // name would fail here.
                EXPECT_TRUE(read.fileName.isEmpty() || read.fileName == name);
                repository_->removePreparedImage(name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each round ends by removing its name, so once the threads are joined nothing of theirs is
    // left.
    EXPECT_TRUE(repository_->preparedImage("t0-0").fileName.isEmpty());
}

// A chat's directory comes with its first file: listing a chat that has none
// makes it, so that the listing follows the files sent while it is shown.
TEST_F(FileRepositoryTest, ListingAChatWithoutItsDirectoryMakesTheDirectoryFirst)
{
    QStringList made;
    bool exists = false;
    // The answer follows the flag, which the loop changes between requests. Waiting for each
    // answer keeps the change from overtaking the request before it.
    files().onPathExist = [&](const QString&) { return exists; };
    files().onCreateDirectory = [&](const QString& path) {
        made << path;
        return true;
    };
    QStringList listedPaths;
    files().onGetFilesIdsList = [&](const QString& path, const QString&, SelectType, SortType) {
        listedPaths << path;
        return CoreApi::Int64ListResult{0, {}};
    };
    // The first round finds no directory and the second finds one, so a single creation is
    // expected over both.
    for (const bool present : {false, true}) {
        exists = present;
        bool answered = false;
        repository_->requestFileInfoList(chat42_, SelectType::All, SortType::DateTime, Qt::DescendingOrder,
                                         FileInfoListDelegate(&receiver_, [&](QUrl, SelectType, SortType, Qt::SortOrder,
                                                                              QList<CoreApi::FileInfo>) { answered = true; }));
        ASSERT_TRUE(waitUntil([&] { return answered; }));
    }
    EXPECT_EQ(made, QStringList{"/.chats/42"});
    // Both rounds reach the core's listing: making the directory comes before the listing and
    // doesn't replace it.
    EXPECT_EQ(listedPaths, (QStringList{"/.chats/42", "/.chats/42"}));
}
