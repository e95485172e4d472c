// The import file presenter over a recording service, and over the real
// container file service: the source's name and size, the states of its own
// task only, errors kept until clear, cancelling, destruction, and texts
// stored as their UTF-8 bytes.

#include "presenters/importfilepresenter.h"

#include "services/containerfileservice.h"
#include "services/coreservice.h"
#include "services/messageentrystates.h"
#include "services/servicelookup.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/fakeimagesources.h"
#include "support/desktop/memoryfilestore.h"
#include "support/logcapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using States = MessageContentStates;

// Follows one import of ImportFilePresenter from its source, be it a file, a text or bytes,
// through the service request to the final state. The presenter gets its service from
// ContainerFileServiceLookup, so each fixture sets the lookup before a presenter is built and
// clears it afterwards. Most tests use the recording service: they read the task id from the
// presenter and emit the service's signals for that id by hand. That id also tells whether an
// import is open, which decides if a start is accepted and how a cancel is answered. The second
// fixture runs the same presenter over the real service and a store in memory.
class ImportFilePresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the presenter is constructed, which takes no service as an argument.
        ContainerFileServiceLookup::set([this]() -> IContainerFileService* { return &service_; });
        presenter_ = std::make_unique<ImportFilePresenter>();
        presenter_->setDestinationChatId(5);
        presenter_->setFileOwnerId(77);
        local_ = temp_.filePath("photo.png");
        QFile file(local_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five bytes, the size the tests expect; they reach the disk when the QFile is closed at
        // the end of this function.
        file.write("12345");
    }
    void TearDown() override
    {
        // The presenter goes first because its destructor may still cancel a task through the
        // service. Where a test has reset it already, this does nothing.
        presenter_.reset();
        ContainerFileServiceLookup::set({});
    }
    int state() const { return presenter_->fileState().toInt(); }

    FakeContainerFileService service_;
    QTemporaryDir temp_;
    QString local_;
    std::unique_ptr<ImportFilePresenter> presenter_;
};

TEST_F(ImportFilePresenterTest, TheSourceGivesNameAndSizeOnlyWhenLocal)
{
    QSignalSpy url(presenter_.get(), &ImportFilePresenter::sourceFileUrlChanged);
    QSignalSpy name(presenter_.get(), &ImportFilePresenter::fileNameChanged);
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    // Setting the same URL again is no change, hence one signal each for URL and name.
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(name.count(), 1);
    EXPECT_EQ(presenter_->fileName(), "photo.png");
    EXPECT_EQ(qint64(presenter_->fileSize()), 5);

    presenter_->setSourceFileUrl(QUrl("https://example.org/photo.png"));
    // The name is not taken from the remote path although that ends in photo.png; the values of
    // the earlier local file are cleared too.
    EXPECT_EQ(presenter_->fileName(), "");
    EXPECT_EQ(qint64(presenter_->fileSize()), 0);
    LogCapture warnings("app.importFilePresenter", QtWarningMsg);
    // A remote source is refused before the service is asked: no request, no task id, just one
    // warning.
    presenter_->startImportFileToDirectory();
    EXPECT_EQ(presenter_->taskId(), 0);
    EXPECT_TRUE(service_.imports.empty());
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines().first().contains("is not local file"));
}

TEST_F(ImportFilePresenterTest, AnImportGoesFromImportingToAvailableForItsOwnTaskOnly)
{
    presenter_->setImportAsImage(true);
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    QSignalSpy states(presenter_.get(), &ImportFilePresenter::fileStateChanged);
    QSignalSpy progress(presenter_.get(), &ImportFilePresenter::fileProgressChanged);
    QSignalSpy finished(presenter_.get(), &ImportFilePresenter::finished);
    presenter_->startImportFileToDirectory();
    ASSERT_EQ(service_.imports.size(), 1u);
    const auto& request = service_.imports.front();
    EXPECT_EQ(request.source.systemFilePath, local_);
    // A file is passed by its path and the data stays empty; texts and bytes go the other way and
    // fill the data.
    EXPECT_TRUE(request.source.data.isEmpty());
    EXPECT_EQ(request.destination.chatId, 5);
    EXPECT_EQ(request.fileOwnerId, 77);
    EXPECT_TRUE(request.importAsImage);
    const qint64 id = presenter_->taskId();
    ASSERT_NE(id, 0);
    // The open task id blocks this second start, so the service still has one request.
    presenter_->startImportFileToDirectory();
    EXPECT_EQ(service_.imports.size(), 1u) << "one import at a time";

    // The service signals to all its listeners; id + 1 stands for the import of another presenter
    // and must change nothing here.
    emit service_.importStarted(id + 1);
    emit service_.importFinished(id + 1, "/.chats/5/other.png");
    EXPECT_EQ(states.count(), 0);
    emit service_.importStarted(id);
    // Repeated on purpose: the state is already importing, so the list of states below holds two
    // entries and not three.
    emit service_.importStarted(id);
    emit service_.importProgressValueChanged(id, 0.5);
    emit service_.importProgressValueChanged(id, 1.0);
    EXPECT_EQ(presenter_->fileProgress(), 1.0);
    emit service_.importFinished(id, "/.chats/5/photo.png");
    EXPECT_EQ(states, (QList<QVariantList> {{int(States::ContentImporting)}, {int(States::ContentAvailable)}}));
    // Read as Int64, the signalled progress is 0 for 0.5 and 1 for 1.0, while fileProgress() gives
    // the exact value.
    EXPECT_EQ(progress.at(0).at(0).value<Int64>(), 0);
    EXPECT_EQ(progress.at(1).at(0).value<Int64>(), 1);
    EXPECT_EQ(finished, QList<QVariantList> {{"/.chats/5/photo.png"}});
    // Success gives the task id back, so the presenter is free for another import and has nothing
    // left to cancel when it is destroyed.
    EXPECT_EQ(presenter_->taskId(), 0);

    // Destroyed after success: nothing.
    QSignalSpy canceled(presenter_.get(), &ImportFilePresenter::canceled);
    presenter_.reset();
    EXPECT_EQ(canceled.count(), 0);
    EXPECT_TRUE(service_.importCancels.empty());
}

TEST_F(ImportFilePresenterTest, AnErrorIsKeptAndLaterStartsAreIgnoredUntilClear)
{
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    presenter_->startImportFileToDirectory();
    const qint64 id = presenter_->taskId();
    emit service_.importStarted(id);
    emit service_.importError(id);
    EXPECT_EQ(state(), States::ContentError);
    // Unlike after a success the id is kept, and it is what makes the start on the next line a
    // no-op.
    EXPECT_EQ(presenter_->taskId(), id);
    presenter_->startImportFileToDirectory();
    EXPECT_EQ(service_.imports.size(), 1u);

    // The failed task is taken off the fake's list by hand; clear() then answers with canceled at
    // once, with no confirmation from the service.
    service_.importTasks.remove(id);
    QSignalSpy canceled(presenter_.get(), &ImportFilePresenter::canceled);
    presenter_->clear();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(state(), States::ContentAbsent);
    EXPECT_EQ(presenter_->taskId(), 0);
    EXPECT_TRUE(presenter_->sourceFileUrl().isEmpty());
    // Clearing drops source, task and state but keeps the chat, so the next import needs only a
    // new source.
    EXPECT_EQ(qint64(presenter_->destinationChatId()), 5);
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    presenter_->startImportFileToDirectory();
    EXPECT_EQ(service_.imports.size(), 2u);
}

// A failed import whose source still reads was refused by the container (a
// full disk): the strip says so, not that the file cannot be read.
TEST_F(ImportFilePresenterTest, AFailureOfASourceThatStillReadsIsTheStorings)
{
    struct Case
    {
        const char* what;
        bool fromFile;
        bool sourceGoneFirst;
        bool notStored;
    };
    const Case cases[] = {
        {"a file that still reads", true, false, true},
        {"a file gone before the failure", true, true, false},
        {"a text of its own", false, false, true},
    };
    for (const Case& c : cases) {
        // An error blocks later starts, so each round has to clear the one before; this also takes
        // notStored back to false.
        presenter_->clear();
        EXPECT_FALSE(presenter_->notStored()) << c.what;
        const QString path = temp_.filePath(QStringLiteral("source.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
        file.close();
        if (c.fromFile) {
            presenter_->setSourceFileUrl(QUrl::fromLocalFile(path));
            presenter_->startImportFileToDirectory();
        } else {
            presenter_->startImportTextAsFile(QStringLiteral("long words"), QStringLiteral("words.txt"));
        }
        const qint64 id = presenter_->taskId();
        ASSERT_NE(id, 0) << c.what;
        if (c.sourceGoneFirst) {
            // Removed after the start and before the error: the import was accepted, so the
            // presenter can learn of the loss only by looking at the source when the failure
            // arrives.
            ASSERT_TRUE(QFile::remove(path));
        }
        QSignalSpy changed(presenter_.get(), &ImportFilePresenter::fileStateChanged);
        emit service_.importError(id);
        EXPECT_EQ(state(), States::ContentError) << c.what;
        EXPECT_EQ(presenter_->notStored(), c.notStored) << c.what;
        // The reason for the failure must not cost a second state signal.
        EXPECT_EQ(changed.count(), 1) << c.what;
        service_.importTasks.remove(id);
        QFile::remove(path);
    }
    presenter_->clear();
    EXPECT_FALSE(presenter_->notStored());
}

TEST_F(ImportFilePresenterTest, CancellingWithoutATaskAnswersAtOnceAndARunningOneWhenConfirmed)
{
    QSignalSpy canceled(presenter_.get(), &ImportFilePresenter::canceled);
    // With no task nobody would ever confirm, so the presenter answers itself and leaves the
    // service alone.
    presenter_->cancelImportFile();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_TRUE(service_.importCancels.empty());

    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    presenter_->startImportFileToDirectory();
    const qint64 id = presenter_->taskId();
    emit service_.importStarted(id);
    presenter_->cancelImportFile();
    EXPECT_EQ(service_.importCancels, std::vector<qint64> {id});
    // Still 1: for a running task the cancel is only a request, and the signal waits for the
    // service's answer below.
    EXPECT_EQ(canceled.count(), 1);
    emit service_.importCanceled(id);
    EXPECT_EQ(canceled.count(), 2);
    EXPECT_EQ(state(), States::ContentAbsent);
    EXPECT_EQ(presenter_->taskId(), 0);
}

TEST_F(ImportFilePresenterTest, DestroyedDuringAnImportItCancelsIt)
{
    presenter_->setSourceFileUrl(QUrl::fromLocalFile(local_));
    presenter_->startImportFileToDirectory();
    const qint64 id = presenter_->taskId();
    emit service_.importStarted(id);
    // No confirmation can reach a destroyed presenter, so handing the cancel to the service is all
    // that is checked.
    presenter_.reset();
    EXPECT_EQ(service_.importCancels, std::vector<qint64> {id});
}

TEST_F(ImportFilePresenterTest, NamesThatAreNotBareFileNamesFailAtOnce)
{
    // A separator or a dot name could lead out of the chat's folder, and an empty name gives no
    // file at all.
    for (const QString& name : QStringList {"../notes.txt", "a/b.txt", "", ".", ".."}) {
        SCOPED_TRACE(name.toStdString());
        // Back to the absent state, so that the error of each name is a change and gets signalled.
        presenter_->clear();
        QSignalSpy states(presenter_.get(), &ImportFilePresenter::fileStateChanged);
        presenter_->startImportTextAsFile("text", name);
        presenter_->startImportBytesAsFile("bytes", name);
        // Both calls fail, but the second finds the error state already set, so one signal is
        // right.
        EXPECT_EQ(states.count(), 1);
        EXPECT_EQ(state(), States::ContentError);
    }
    EXPECT_TRUE(service_.imports.empty());
    // The error of ".." still stands here and was not cleared, yet the start is accepted: a
    // refused name never got a task id, and only an open task blocks.
    presenter_->startImportBytesAsFile("bytes", "b.bin");
    ASSERT_EQ(service_.imports.size(), 1u);
    EXPECT_EQ(service_.imports[0].source.fileName, "b.bin");
    EXPECT_EQ(service_.imports[0].source.data, QByteArray("bytes"));
}

// Puts the presenter on the real service. Stored files stay in memory, so a test can compare the
// bytes that arrived with the ones it sent.
class ImportFilePresenterOnTheServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store_.install(*core_->files());
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));
        // The file service is started only once the core service has reported that it is running.
        service_.start();
        ContainerFileServiceLookup::set([this]() -> IContainerFileService* { return &service_; });
    }
    void TearDown() override
    {
        // Clears the lookup first so that nobody picks up a stopping service, then waits for the
        // workers, which must be done before the members are destroyed.
        ContainerFileServiceLookup::set({});
        service_.stop();
        EXPECT_TRUE(service_.waitForWorkers(10000));
    }

    // Each service is built from the member above it, and the store is declared before the file
    // service so that it outlives it.
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    MemoryFileStore store_;
    ContainerFileService service_ {coreService_};
};

TEST_F(ImportFilePresenterOnTheServiceTest, ATextIsStoredAsItsUtf8Bytes)
{
    ImportFilePresenter presenter;
    presenter.setDestinationChatId(5);
    QSignalSpy finished(&presenter, &ImportFilePresenter::finished);
    // Umlauts take two bytes in UTF-8 and the Chinese characters three, so a one-byte encoding or
    // a length counted in characters would show up in the comparison.
    const QString text = QString::fromUtf8("Grüße, 世界 — notes");
    presenter.startImportTextAsFile(text, "notes.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    const QString path = finished.first().first().toString();
    // Only the end is compared, because the folder is the service's choice.
    EXPECT_TRUE(path.endsWith("/notes.txt")) << path.toStdString();
    EXPECT_EQ(store_.content(path), text.toUtf8());
    EXPECT_EQ(presenter.fileState().toInt(), int(States::ContentAvailable));
}

TEST_F(ImportFilePresenterOnTheServiceTest, ADirectoryAsSourceIsRefusedWithoutASignal)
{
    QTemporaryDir folder;
    ImportFilePresenter presenter;
    presenter.setDestinationChatId(5);
    // A folder's URL is local too, so it gets past the check that stops remote sources and has to
    // be refused later.
    presenter.setSourceFileUrl(QUrl::fromLocalFile(folder.path()));
    QSignalSpy states(&presenter, &ImportFilePresenter::fileStateChanged);
    presenter.startImportFileToDirectory();
    EXPECT_EQ(presenter.taskId(), 0);
    // Gives a queued signal the chance to arrive; the state stays as it was, unlike with bad
    // names, which lead to the error state.
    QCoreApplication::processEvents();
    EXPECT_EQ(states.count(), 0);
}

}  // namespace
