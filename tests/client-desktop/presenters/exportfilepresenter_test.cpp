// The export file presenter over a recording service, and once over the real
// container file service: pack counts, names and progress, errors that end a
// file, cancelling, a second pack, and names with URL characters on disk.

#include "presenters/exportfilepresenter.h"

#include "services/containerfileservice.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/memoryfilestore.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks how ExportFilePresenter turns a list of URLs into one service request per file and
// follows the pack to its end. The service's signals carry a task id, and the presenter uses it to
// tell its own files from foreign ones. With the recording service a test starts a pack, looks up
// the ids given out and emits the answers itself, which makes each step between two files visible.
// The last test lets the real service write to a temporary folder instead. Paths are handed over
// as a list of local file URLs.
QVariantList exportUrls(const QStringList& paths)
{
    QVariantList urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

class ExportFilePresenterTest : public ::testing::Test
{
protected:
    // Looks up the id that the fake gave to its request number i, counted over all packs of a
    // test; valid only after the pack has been started.
    qint64 task(int i) const { return service_.byPathExports.at(size_t(i)).taskId; }
    void startThree()
    {
        presenter_.startExport(exportUrls({"/.chats/5/a.txt", "/.chats/5/b.txt", "/.chats/5/c.txt"}), folder_);
    }
    // Takes a file to the middle of its export and stops there, so each test chooses whether it
    // finishes, fails or is cancelled.
    void run(int i, const QString& name)
    {
        emit service_.exportFileByPathStarted(task(i), QStringLiteral("/.chats/5/") + name);
        emit service_.exportFileByPathProgressValueChanged(task(i), 0.5);
    }

    // Declared before the presenter, which holds a pointer to it, so the service is destroyed
    // last.
    FakeContainerFileService service_;
    ExportFilePresenter presenter_ {&service_, nullptr};
    const QUrl folder_ = QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads"));
};

TEST_F(ExportFilePresenterTest, APackOfThreeCountsShowsTheCurrentFileAndFinishes)
{
    QSignalSpy total(&presenter_, &ExportFilePresenter::totalFileCountChanged);
    QSignalSpy finished(&presenter_, &ExportFilePresenter::exportFinished);
    startThree();
    ASSERT_EQ(service_.byPathExports.size(), 3u);
    // The total grows as files are added, one signal per file, rather than jumping to 3 at once.
    EXPECT_EQ(total, (QList<QVariantList> {{1}, {2}, {3}}));
    EXPECT_EQ(service_.byPathExports[1].containerPath, "/.chats/5/b.txt");
    // The folder's URL has become a plain local path, and the file name is the last part of the
    // source path.
    EXPECT_EQ(service_.byPathExports[1].directory, "/home/u/Downloads");
    EXPECT_EQ(service_.byPathExports[1].fileName, "b.txt");
    EXPECT_TRUE(presenter_.isBusy());

    run(0, "a.txt");
    emit service_.exportFileByPathFinished(task(0), "/home/u/Downloads/a.txt");
    run(1, "b.txt");
    // The number counts files that are done, so it is 1 while the second file is running, not 2.
    EXPECT_EQ(presenter_.currentFileNumber(), 1);
    EXPECT_EQ(presenter_.currentFileName(), "b.txt");
    EXPECT_EQ(presenter_.currentFileProgress(), 0.5);
    emit service_.exportFileByPathFinished(task(1), "/home/u/Downloads/b.txt");
    run(2, "c.txt");
    // Two of three are done here; only the third answer may end the pack.
    EXPECT_EQ(finished.count(), 0);
    emit service_.exportFileByPathFinished(task(2), "/home/u/Downloads/c.txt");
    EXPECT_EQ(presenter_.currentFileNumber(), 3);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(presenter_.isBusy());
}

TEST_F(ExportFilePresenterTest, EmptyPacksAndPacksWhileBusyAreRefused)
{
    QSignalSpy errors(&presenter_, &ExportFilePresenter::exportError);
    // A refused empty pack must not leave the presenter busy, or the pack started next would be
    // refused as well.
    presenter_.startExport(QVariantList(), folder_);
    EXPECT_FALSE(presenter_.isBusy());
    startThree();
    presenter_.startExport(exportUrls({"/.chats/5/d.txt"}), folder_);
    // The form for a single file goes through the same check for a running pack as the list form.
    presenter_.startExport(QVariant(QUrl::fromLocalFile("/.chats/5/e.txt")), QUrl::fromLocalFile("/tmp/e.txt"));
    EXPECT_EQ(errors, (QList<QVariantList> {{"Nothing to export"}, {"Busy"}, {"Busy"}}));
    // The refused files reached neither the service nor the total: both still show the three of
    // the first pack.
    EXPECT_EQ(service_.byPathExports.size(), 3u);
    EXPECT_EQ(presenter_.totalFileCount(), 3);
}

TEST_F(ExportFilePresenterTest, SignalsOfOtherTasksAreWarnedAboutAndIgnored)
{
    startThree();
    run(0, "a.txt");
    LogCapture warnings("app.exportFilePresenter", QtWarningMsg);
    QSignalSpy errors(&presenter_, &ExportFilePresenter::exportError);
    // The fake never gave out 999 to this pack, so none of the four signals may touch the state
    // that run() left behind.
    emit service_.exportFileByPathStarted(999, "/elsewhere/x.txt");
    emit service_.exportFileByPathProgressValueChanged(999, 0.9);
    emit service_.exportFileByPathFinished(999, "/tmp/x.txt");
    emit service_.exportFileByPathError(999);
    EXPECT_EQ(presenter_.currentFileName(), "a.txt");
    EXPECT_EQ(presenter_.currentFileNumber(), 0);
    EXPECT_EQ(presenter_.currentFileProgress(), 0.5);
    EXPECT_EQ(errors.count(), 0);
    // Four signals were sent but three warnings are expected, so one kind is dropped without a
    // word.
    EXPECT_EQ(warnings.lines().size(), 3);
    EXPECT_TRUE(warnings.lines().first().contains("taskId# 999"));
}

TEST_F(ExportFilePresenterTest, AFailedFileCountsAsDoneAndThePackGoesOn)
{
    QSignalSpy errors(&presenter_, &ExportFilePresenter::exportError);
    QSignalSpy finished(&presenter_, &ExportFilePresenter::exportFinished);
    startThree();
    run(0, "a.txt");
    emit service_.exportFileByPathFinished(task(0), "/home/u/Downloads/a.txt");
    run(1, "b.txt");
    emit service_.exportFileByPathError(task(1));
    EXPECT_EQ(errors, QList<QVariantList> {{"Unable to export b.txt"}});
    // The failure moves the count from 1 to 2 just as a success would; otherwise the pack could
    // never reach 3 of 3.
    EXPECT_EQ(presenter_.currentFileNumber(), 2);
    run(2, "c.txt");
    emit service_.exportFileByPathFinished(task(2), "/home/u/Downloads/c.txt");
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(presenter_.isBusy());

    // A failing last file ends its pack too, and the next pack counts afresh.
    QSignalSpy total(&presenter_, &ExportFilePresenter::totalFileCountChanged);
    presenter_.startExport(exportUrls({"/.chats/5/d.txt", "/.chats/5/e.txt"}), folder_);
    // The leading 0 is the reset of the old total of 3; without it the new files would be counted
    // as 4 and 5.
    EXPECT_EQ(total, (QList<QVariantList> {{0}, {1}, {2}}));
    EXPECT_EQ(presenter_.currentFileNumber(), 0);
    // The fake keeps recording across packs, so the first file of the second pack has index 3. The
    // answers come without a started signal, and the presenter accepts that.
    emit service_.exportFileByPathFinished(task(3), "/home/u/Downloads/d.txt");
    emit service_.exportFileByPathError(task(4));
    EXPECT_EQ(errors.last(), QVariantList {"Unable to export e.txt"});
    // The second emission comes from an error, which shows that the end of a pack depends on the
    // number of files done and not on how the last one went.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_FALSE(presenter_.isBusy());
}

TEST_F(ExportFilePresenterTest, CancellingCancelsTheFilesNotDoneAndLeavesThePresenterIdle)
{
    startThree();
    run(0, "a.txt");
    emit service_.exportFileByPathFinished(task(0), "/home/u/Downloads/a.txt");
    run(1, "b.txt");
    QSignalSpy finished(&presenter_, &ExportFilePresenter::exportFinished);
    presenter_.cancelExport();
    // File a is done and is left alone; b is running and c has not started, and both are cancelled
    // in the order of the pack.
    EXPECT_EQ(service_.byPathCancels, (std::vector<qint64> {task(1), task(2)}));
    // The presenter is idle at once and does not wait for the service to confirm.
    EXPECT_FALSE(presenter_.isBusy());
    // Late answers for the dropped tasks, one of them even a success that overtook the cancel,
    // must not be taken for the end of a pack.
    emit service_.exportFileByPathCanceled(task(1));
    emit service_.exportFileByPathFinished(task(2), "/home/u/Downloads/c.txt");
    EXPECT_EQ(finished.count(), 0);

    presenter_.startExport(exportUrls({"/.chats/5/d.txt"}), folder_);
    EXPECT_TRUE(presenter_.isBusy());
    // The total starts over at 1 instead of adding to the cancelled pack's three.
    EXPECT_EQ(presenter_.totalFileCount(), 1);
}

TEST_F(ExportFilePresenterTest, OneFileGoesToTheChosenFile)
{
    // With a single URL the second argument names a file, not a folder: it is split into directory
    // and name, so r.pdf is saved as report.pdf.
    presenter_.startExport(QVariant(QUrl::fromLocalFile("/.chats/5/r.pdf")),
                           QUrl::fromLocalFile("/home/u/Documents/report.pdf"));
    ASSERT_EQ(service_.byPathExports.size(), 1u);
    EXPECT_EQ(service_.byPathExports[0].containerPath, "/.chats/5/r.pdf");
    EXPECT_EQ(service_.byPathExports[0].directory, "/home/u/Documents");
    EXPECT_EQ(service_.byPathExports[0].fileName, "report.pdf");
    EXPECT_EQ(presenter_.totalFileCount(), 1);
}

TEST(ExportFilePresenterOnTheServiceTest, NamesWithUrlCharactersLandInTheFolderUnderTheirNames)
{
    const auto core = std::make_shared<FakeCore>();
    const auto coreService = std::make_shared<CoreService>(core);
    MemoryFileStore store;
    // From here on the fake core's file calls are answered from memory, so this has to come before
    // the export service is used.
    store.install(*core->files());
    QSignalSpy coreStarted(coreService.get(), &CoreService::coreStarted);
    coreService->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return coreStarted.count() == 1; }, 10000));
    ContainerFileService service(coreService);
    service.start();
    QTemporaryDir temp;
    // In a URL "#" starts the fragment, "?" the query and "%" an escape. If a name were pasted
    // into a URL unescaped, "a#b.txt" would lose everything after the "a".
    const QStringList names {"a#b.txt", "50% off?.pdf", "x y.txt"};
    QStringList paths;
    for (const QString& name : names) {
        paths << QStringLiteral("/.chats/5/") + name;
        // Each file holds its own name as content, so none is empty and the check for non-empty
        // files further down means something.
        store.put(paths.last(), name.toUtf8());
    }

    ExportFilePresenter presenter(&service, nullptr);
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    QSignalSpy errors(&presenter, &ExportFilePresenter::exportError);
    presenter.startExport(exportUrls(paths), QUrl::fromLocalFile(temp.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_EQ(errors.count(), 0);
    // "?" is one of the characters the service escapes in local names.
    for (const QString& written : QStringList{"a#b.txt", "50% off%3F.pdf", "x y.txt"}) {
        QFile file(QDir(temp.path()).filePath(written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << written.toStdString();
        EXPECT_FALSE(file.readAll().isEmpty());
    }
    // Exactly three entries: no temporary or doubly written file is left beside the exports.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 3);
    // The workers must have ended before the local objects they use go out of scope.
    service.stop();
    EXPECT_TRUE(service.waitForWorkers(10000));
}

}  // namespace
