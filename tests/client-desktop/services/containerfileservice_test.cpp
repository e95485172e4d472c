// The container file service and its workers over the fake core, whose files
// manager answers from a store in memory: chunked copies, names on the disk,
// exports into memory, the three queues, cancellation and stop, and imports
// of files, bytes and images.

#include "services/containerfileservice.h"

#include "repositories/filerepository.h"
#include "serviceregistry.h"
#include "services/coreservice.h"
#include "support/desktop/fakecore.h"
#include "support/desktop/memoryfilestore.h"
#include "support/peakresident.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include <sys/resource.h>

namespace {

// Drives ContainerFileService through its public calls and checks its signals, the files it leaves
// in a temporary directory and the contents of the in-memory store. Requests are made on the
// test's thread, workers carry them out, and their results are handled when this thread's event
// loop runs, so tests wait with fileServiceWait, which pumps events for up to 10 seconds. The
// fixture shares one store, one gate, one temporary directory and one list of opened URLs between
// the service and the test. A test that must catch a transfer half way installs the gate, which
// stops workers inside the store's chunk calls. The store is installed and the core started before
// the service; at the end the gate opens before the service stops, since a held worker could not
// finish.
bool fileServiceWait(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Fills the buffer from the index so that lost or swapped blocks show up in a comparison. The i /
// 7 term stretches the cycle from 256 to 1792 bytes: at i = 7 the value is 917 + 1 = 918, which is
// 150 after the mask. Blocks swapped over a distance that is no multiple of 1792 therefore differ.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

// Encodes a plain one-colour picture in memory, so that tests know the exact pixel size behind the
// bytes. The buffer writes straight into the returned array.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// Holds every transfer at its next chunk until released; counts the
// transfers waiting at once.
class ChunkGate
{
public:
    // Runs on the transfer's own thread and blocks it there. The caller is counted before the
    // wait, so maxWaiting_ also sees callers that pass straight through. With the gate open or a
    // ticket ready, the count goes up and down under one hold of the mutex, so waiting() reports
    // only callers that are really held or have just been woken.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        maxWaiting_ = std::max(maxWaiting_, waiting_);
        condition_.wait(lock, [this] { return open_ || tickets_ > 0; });
        // An open gate costs no ticket; tickets are spent only while it is closed, one for each
        // chunk let through.
        if (!open_)
            --tickets_;
        --waiting_;
    }
    // Stays open for later callers too, until close() is called.
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    // Drops unspent tickets as well, so the next chunk is held. Nobody needs waking, because
    // closing can only make the condition harder to meet.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        tickets_ = 0;
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    // The highest number of callers inside pass() at one moment since the gate was made; close()
    // does not reset it. Tests read it to prove how many transfers ran side by side.
    int maxWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return maxWaiting_;
    }
    // Adds to the tickets already there, so it may be called before a transfer reaches the gate.
    // All waiters are woken and compete for the tickets; those that find none left go back to
    // waiting.
    void letThrough(int chunks)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tickets_ += chunks;
        condition_.notify_all();
    }

private:
    // Guards all the fields below, which the workers and the test's thread both touch.
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
    int tickets_ = 0;
    int waiting_ = 0;
    int maxWaiting_ = 0;
};

class ContainerFileServiceTest : public ::testing::Test
{
protected:
    // The order matters: the store has to answer for the files manager before the core runs, and
    // the service gets its export directory and opener before it starts. The opener only records
    // the URL and reports success, so no program of the desktop is launched by a test.
    void SetUp() override
    {
        store_.install(*core_->files());
        QSignalSpy started(coreService_.get(), &CoreService::coreStarted);
        coreService_->start();
        ASSERT_TRUE(fileServiceWait([&] { return started.count() == 1; }));
        service_.setExportDirectory(temp_.filePath(QStringLiteral("open")));
        service_.setFileOpener([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
        service_.start();
    }
    void TearDown() override
    {
        // Opened first: a worker still held in pass() would keep waitForWorkers from succeeding,
        // and the fixture's members must not go away under a running worker.
        gate_.open();
        service_.stop();
        EXPECT_TRUE(service_.waitForWorkers(10000));
    }

    // Opt-in, so that tests without it run their transfers unhindered. Tests call it before making
    // the requests they want to hold.
    void useGate()
    {
        store_.setGate([this] { gate_.pass(); });
    }
    // Creates the directory when needed and returns its path. Repeated calls with one name give
    // the same directory, so tests call it again instead of keeping the path.
    QString dir(const QString& name = QStringLiteral("out"))
    {
        const QString path = temp_.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // A file that cannot be opened reads as empty, so a missing file and an empty one look alike
    // here; tests that must tell them apart use QFile::exists or list the directory.
    static QByteArray readLocal(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Returns void because ASSERT_TRUE needs that; a failure ends this helper but not the test
    // that called it. An existing file is replaced, and the file is closed when the helper
    // returns.
    static void writeLocal(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    std::shared_ptr<CoreService> coreService_ = std::make_shared<CoreService>(core_);
    MemoryFileStore store_;
    ChunkGate gate_;
    QTemporaryDir temp_;
    // Declared after the store, the gate and the temporary directory, so it is destroyed before
    // them.
    ContainerFileService service_{coreService_};
    QList<QUrl> opened_;
};

}  // namespace

TEST_F(ContainerFileServiceTest, AnExportIntoADirectoryCopiesInChunksAndReportsEveryStep)
{
    // The 17 extra bytes make a short fourth chunk, so both full reads and the remainder are
    // covered.
    const QByteArray content = patternBytes(3 * ContainerFileService::kChunkSize + 17);
    store_.put(QStringLiteral("/.chats/5/video.mp4"), content);
    QSignalSpy started(&service_, &IContainerFileService::exportStarted);
    QSignalSpy progress(&service_, &IContainerFileService::exportProgressValueChanged);
    QSignalSpy finished(&service_, &IContainerFileService::exportFinished);
    QSignalSpy errors(&service_, &IContainerFileService::exportError);

    service_.exportFileToDirectory(7, 5, QStringLiteral("/.chats/5/video.mp4"), dir(), QString());
    // The request is only taken up when this thread handles events, so right after the call there
    // is no task yet.
    EXPECT_FALSE(service_.hasExportTask(7));
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 1; }));
    EXPECT_EQ(errors.count(), 0);
    // One export announces its start twice, and the test pins that count down.
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(started.at(0), QVariantList({qint64(7), qint64(5)}));
    // The name argument was empty, so the last part of the container path names the file.
    const QString path = dir() + QStringLiteral("/video.mp4");
    EXPECT_EQ(finished.at(0), QVariantList({qint64(7), qint64(5), path}));
    EXPECT_EQ(readLocal(path), content);
    // The largest single read equals the chunk size: the file was not fetched in one piece, and
    // full chunks were used.
    EXPECT_EQ(store_.largestRead(), ContainerFileService::kChunkSize);
    ASSERT_GE(progress.count(), 2);
    EXPECT_EQ(progress.first().at(2).toDouble(), 0.0);
    EXPECT_EQ(progress.last().at(2).toDouble(), 1.0);
    EXPECT_FALSE(service_.hasExportTask(7));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(ContainerFileServiceTest, TakenNamesAreNumberedBeforeTheFirstDotAndOddCharactersEscaped)
{
    // With report.pdf and report(1).pdf both taken, the next free number is 2. The number goes
    // before the first dot, so archive.tar.gz becomes archive(1).tar.gz, and a name without a dot
    // gets it at the end. A slash in the wanted name is escaped to %2F and so does not lead into a
    // subdirectory.
    const QString out = dir();
    writeLocal(out + QStringLiteral("/report.pdf"), "old");
    writeLocal(out + QStringLiteral("/report(1).pdf"), "old1");
    writeLocal(out + QStringLiteral("/archive.tar.gz"), "old");
    writeLocal(out + QStringLiteral("/README"), "old");
    struct Case
    {
        QString name;
        QString written;
    };
    const Case cases[] = {
        {"report.pdf", "report(2).pdf"}, {"archive.tar.gz", "archive(1).tar.gz"}, {"README", "README(1)"},
        {"a:b.txt", "a%3Ab.txt"},        {"a/b.png", "a%2Fb.png"},
    };
    store_.put(QStringLiteral("/f"), "new");
    QSignalSpy finished(&service_, &IContainerFileService::exportFileByPathFinished);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        service_.exportFileByPath(QStringLiteral("/f"), out, c.name, false);
        // Waiting for each export before asking for the next keeps the n-th signal matched to the
        // n-th case.
        ASSERT_TRUE(fileServiceWait([&] { return finished.count() == n + 1; }));
        EXPECT_EQ(finished.at(n).at(1).toString(), out + QLatin1Char('/') + c.written);
        EXPECT_EQ(readLocal(out + QLatin1Char('/') + c.written), QByteArray("new"));
        ++n;
    }
    // The files that held the names first must be untouched.
    EXPECT_EQ(readLocal(out + QStringLiteral("/report.pdf")), QByteArray("old"));
    EXPECT_EQ(readLocal(out + QStringLiteral("/report(1).pdf")), QByteArray("old1"));
}

// A name longer than a file system takes (255 bytes of UTF-8) is shortened
// by whole characters before its suffix, and numbered within the limit when
// the shortened name is taken.
TEST_F(ContainerFileServiceTest, ANameOverTheFileSystemLimitIsShortenedKeepingItsSuffix)
{
    // The limit counts bytes, not characters. For the .pdf names 251 + 4 = 255, and with a number
    // 248 + 7 = 255. The Cyrillic letter takes 2 bytes: 125 of them and the suffix make 254, while
    // 126 would make 256. The emoji takes 4 bytes: 62 and the suffix make 252, and a 63rd would
    // make 256, so the cut falls before it and not inside it.
    const QString out = dir();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case
    {
        QString name;
        QString written;
    };
    const Case cases[] = {
        {QString(300, 'a') + ".pdf", QString(251, 'a') + ".pdf"},
        {QString(300, 'a') + ".pdf", QString(248, 'a') + "(1).pdf"},
        {QString(300, 'a') + ".pdf", QString(248, 'a') + "(2).pdf"},
        {QString(200, QChar(0x044F)) + ".txt", QString(125, QChar(0x044F)) + ".txt"},
        {emoji.repeated(70) + ".png", emoji.repeated(62) + ".png"},
        // A suffix as long as a name is no suffix to keep.
        {"x." + QString(300, 'b'), "x." + QString(253, 'b')},
        {QString(255, 'c'), QString(255, 'c')},
    };
    store_.put(QStringLiteral("/f"), "new");
    QSignalSpy finished(&service_, &IContainerFileService::exportFileByPathFinished);
    QSignalSpy errors(&service_, &IContainerFileService::exportError);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.left(8).toStdString());
        ASSERT_LE(c.written.toUtf8().size(), 255);
        service_.exportFileByPath(QStringLiteral("/f"), out, c.name, false);
        // Errors count towards the wait too, so a refused name fails at the next line at once and
        // not after the full timeout.
        ASSERT_TRUE(fileServiceWait([&] { return finished.count() + errors.count() == n + 1; }));
        ASSERT_EQ(finished.count(), n + 1);
        EXPECT_EQ(finished.at(n).at(1).toString(), out + QLatin1Char('/') + c.written);
        EXPECT_EQ(readLocal(out + QLatin1Char('/') + c.written), QByteArray("new"));
        ++n;
    }
    // One file for each case: the three equal .pdf names got three files, and none was
    // overwritten.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), n);
}

TEST_F(ContainerFileServiceTest, NamesThatClimbOutOrFindNoFreeNumberFailAndTouchNothing)
{
    const QString out = dir();
    // Takes the plain name and the numbers 1 to 98, 99 files in all. The export must then give up
    // and not go on to 99, which the unchanged count of 99 files below confirms.
    writeLocal(out + QStringLiteral("/full.txt"), "keep");
    for (int i = 1; i <= 98; ++i)
        writeLocal(out + QStringLiteral("/full(%1).txt").arg(i), "keep");
    store_.put(QStringLiteral("/.chats/5/x"), "new");
    QSignalSpy errors(&service_, &IContainerFileService::exportError);
    service_.exportFileToDirectory(1, 5, QStringLiteral("/.chats/5/x"), out, QStringLiteral(".."));
    service_.exportFileToDirectory(2, 5, QStringLiteral("/.chats/5/x"), out, QStringLiteral("../x"));
    service_.exportFileToDirectory(3, 5, QStringLiteral("/.chats/5/x"), out, QStringLiteral("full.txt"));
    ASSERT_TRUE(fileServiceWait([&] { return errors.count() == 3; }));
    // Where ../x would have landed, one level above the output directory.
    EXPECT_FALSE(QFile::exists(temp_.filePath(QStringLiteral("x"))));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 99);
    EXPECT_EQ(readLocal(out + QStringLiteral("/full(98).txt")), QByteArray("keep"));

    // The caller's name of imported bytes is kept whole, so one with a path is refused.
    QSignalSpy importErrors(&service_, &IContainerFileService::importError);
    const qint64 id = service_.importFile({QByteArray("x"), QStringLiteral("../evil.txt"), QString()},
                                          {0, QStringLiteral("/docs")}, 0, false);
    // The request itself is accepted and gets an id; the bad name is reported later through
    // importError.
    ASSERT_NE(id, 0);
    ASSERT_TRUE(fileServiceWait([&] { return importErrors.count() == 1; }));
    EXPECT_EQ(store_.paths(), QStringList({QStringLiteral("/.chats/5/x")}));
}

TEST_F(ContainerFileServiceTest, AMemoryExportFinishesWithoutPathThenHandsTheBytes)
{
    // One byte over a chunk, so the result has to be joined from two reads.
    const QByteArray content = patternBytes(ContainerFileService::kChunkSize + 1);
    store_.put(QStringLiteral("/.chats/5/a.jpg"), content);
    store_.put(QStringLiteral("/.chats/5/empty"), QByteArray());
    QStringList order;
    QByteArray bytes;
    QObject::connect(&service_, &IContainerFileService::exportFinished, [&](qint64 id, qint64 chat, QString path) {
        order << QStringLiteral("finished %1 %2 [%3]").arg(id).arg(chat).arg(path);
    });
    QObject::connect(&service_, &IContainerFileService::exportBinaryResult, [&](qint64 id, QByteArray data) {
        order << QStringLiteral("binary %1").arg(id);
        bytes = data;
    });
    QObject::connect(&service_, &IContainerFileService::exportError,
            [&](qint64 id, qint64) { order << QStringLiteral("error %1").arg(id); });

    EXPECT_EQ(service_.exportFileToMemory(9, 5, QStringLiteral("/.chats/5/a.jpg")), 9);
    EXPECT_EQ(service_.exportFileToMemory(10, 5, QStringLiteral("/.chats/5/empty")), 10);
    ASSERT_TRUE(fileServiceWait([&] { return order.size() == 3; }));
    // Pins the order of the signals for one export: exportFinished with an empty path comes first,
    // the bytes follow. An empty container file gives an error and no empty result, so receivers
    // of exportBinaryResult are not handed zero bytes by it.
    EXPECT_EQ(order, QStringList({"finished 9 5 []", "binary 9", "error 10"}));
    EXPECT_EQ(bytes, content);
}

TEST_F(ContainerFileServiceTest, AnImageExportIntoMemoryRefusesAFileLargerThanAPictureMayBe)
{
    // The big file is a single byte over the limit, the smallest size that has to be refused. The
    // same file goes through exportFileToMemory below and must arrive whole.
    const qint64 cap = ContainerFileService::kMaxImageMemoryExportBytes;
    EXPECT_EQ(cap, 64 * 1024 * 1024);
    store_.put(QStringLiteral("/.chats/5/big.png"), QByteArray(int(cap) + 1, 'x'));
    store_.put(QStringLiteral("/.chats/5/small.png"), QByteArray("png"));
    QMap<qint64, QByteArray> results;
    QList<qint64> errors;
    QObject::connect(&service_, &IContainerFileService::exportBinaryResult,
                     [&](qint64 id, QByteArray data) { results.insert(id, data); });
    QObject::connect(&service_, &IContainerFileService::exportError, [&](qint64 id, qint64) { errors << id; });

    EXPECT_EQ(service_.exportImageToMemory(1, 5, QStringLiteral("/.chats/5/big.png"), -1), 1);
    EXPECT_EQ(service_.exportImageToMemory(2, 5, QStringLiteral("/.chats/5/small.png"), 3), 2);
    // Other memory exports (media for the player) keep their own limit.
    EXPECT_EQ(service_.exportFileToMemory(3, 5, QStringLiteral("/.chats/5/big.png")), 3);
    // Results and errors are added up, so the wait ends whichever way each of the three exports
    // goes.
    ASSERT_TRUE(fileServiceWait([&] { return results.size() + errors.size() == 3; }));
    EXPECT_EQ(errors, QList<qint64>({1}));
    EXPECT_EQ(results.value(2), QByteArray("png"));
    EXPECT_EQ(results.value(3).size(), cap + 1);
}

TEST_F(ContainerFileServiceTest, AQueuedKeyIsRefusedAnotherPartAcceptedAndIdsCountAcrossKinds)
{
    // The gate keeps the first export unfinished, so its key stays in use while the same key is
    // asked for again.
    useGate();
    store_.put(QStringLiteral("/m"), patternBytes(10));
    // A zero id and an empty path are refused at the call: the return value is 0 and not the id.
    EXPECT_EQ(service_.exportFilePartToMemory(0, 5, QStringLiteral("/m"), 1), 0);
    EXPECT_EQ(service_.exportFilePartToMemory(4, 5, QString(), 1), 0);
    EXPECT_EQ(service_.exportFilePartToMemory(4, 5, QStringLiteral("/m"), 1), 4);
    // Lets the service take the request in; before that hasExportTask would not know it.
    QCoreApplication::processEvents();
    // A task is known by its id together with its part, so part 1 of id 4 does not answer for id 4
    // alone. That is also why part 2 is accepted below while part 1 is still busy.
    EXPECT_TRUE(service_.hasExportTask(4, 1));
    EXPECT_FALSE(service_.hasExportTask(4));
    EXPECT_EQ(service_.exportFilePartToMemory(4, 5, QStringLiteral("/m"), 1), 0);
    EXPECT_EQ(service_.exportFilePartToMemory(4, 5, QStringLiteral("/m"), 2), 4);

    // Exports by path and imports draw their ids from one counter, so three calls of mixed kinds
    // get consecutive numbers and an id of one kind cannot equal one of the other.
    const qint64 first = service_.exportFileByPath(QStringLiteral("/m"), QString(), QString(), false);
    const qint64 second = service_.importFile({QByteArray("b"), QStringLiteral("b.txt"), QString()}, {5, {}}, 0, false);
    const qint64 third = service_.exportFileByPath(QStringLiteral("/m"));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    // Refused at the call with 0: no bytes, bytes without a name, and a local path that is a
    // directory.
    EXPECT_EQ(service_.importFile({QByteArray(), QStringLiteral("b.txt"), QString()}, {5, {}}, 0, false), 0);
    EXPECT_EQ(service_.importFile({QByteArray("b"), QString(), QString()}, {5, {}}, 0, false), 0);
    EXPECT_EQ(service_.importFile({{}, {}, temp_.path()}, {5, {}}, 0, false), 0);
    EXPECT_FALSE(service_.hasImportTask(0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service_.hasImportTask(second));
}

TEST_F(ContainerFileServiceTest, CancellingTheRunningExportRemovesItsFileAndTheNextStartsAfterIt)
{
    useGate();
    const QString out = dir();
    store_.put(QStringLiteral("/big"), patternBytes(4 * ContainerFileService::kChunkSize));
    store_.put(QStringLiteral("/small"), QByteArray("small"));
    QSignalSpy canceled(&service_, &IContainerFileService::exportCanceled);
    QSignalSpy finished(&service_, &IContainerFileService::exportFinished);
    service_.exportFileToDirectory(1, 5, QStringLiteral("/big"), out, QString());
    service_.exportFileToDirectory(2, 5, QStringLiteral("/small"), out, QString());
    // Two of the four chunks of /big may pass, so the export stops at its third chunk with its
    // file already on the disk. The tickets are given before the wait, so both chunks can go
    // through without blocking.
    gate_.letThrough(2);
    ASSERT_TRUE(fileServiceWait([&] { return gate_.waiting() == 1 && QFile::exists(out + "/big"); }));

    service_.cancelExportFileFromContainerRequest(1);
    // The cancel is reported inside the call, with no event handled in between, although the
    // worker is still held at the gate.
    ASSERT_EQ(canceled.count(), 1);
    EXPECT_EQ(canceled.at(0), QVariantList({qint64(1), qint64(5)}));
    EXPECT_FALSE(service_.hasExportTask(1));
    gate_.open();
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toLongLong(), 2);
    // Waited for and not checked at once, because the file can only go after the released worker
    // has noticed the cancel.
    EXPECT_TRUE(fileServiceWait([&] { return !QFile::exists(out + "/big"); }));
    EXPECT_EQ(readLocal(out + "/small"), QByteArray("small"));
    // The second export shares the queue with the first and must not reach a chunk while the
    // cancelled worker is still held.
    EXPECT_EQ(gate_.maxWaiting(), 1);
    EXPECT_EQ(canceled.count(), 1);
}

// A save into a folder canceled while its last chunks are still to come, or
// just after its worker wrote the file whole and before that report was
// handled (a Cancel clicked as the save ends): either way it is canceled,
// and its file goes.
TEST_F(ContainerFileServiceTest, ASaveCanceledBeforeItsEndIsReportedLeavesNoFileWhereverItsWorkerWas)
{
    enum class Worker { AtAChunk, Ended };
    for (const Worker worker : {Worker::AtAChunk, Worker::Ended}) {
        SCOPED_TRACE(worker == Worker::AtAChunk ? "worker at a chunk" : "worker ended");
        // A directory for each round, so the check for leftover files sees only the save of that
        // round.
        const QString out = dir(worker == Worker::AtAChunk ? QStringLiteral("chunk") : QStringLiteral("ended"));
        store_.put(QStringLiteral("/big.bin"), patternBytes(4 * ContainerFileService::kChunkSize));
        useGate();
        QSignalSpy canceled(&service_, &IContainerFileService::exportFileByPathCanceled);
        QSignalSpy finished(&service_, &IContainerFileService::exportFileByPathFinished);
        const qint64 id = service_.exportFileByPath(QStringLiteral("/big.bin"), out, QString(), false);
        // Both rounds start from a worker known to be running and held at its first chunk.
        ASSERT_TRUE(fileServiceWait([&] { return gate_.waiting() == 1; }));
        if (worker == Worker::Ended) {
            // The worker runs to its end while no event of this thread is
            // handled: its result waits in the queue.
            gate_.open();
            ASSERT_TRUE(service_.waitForWorkers(10000));
            // Shows that the file was complete before the cancel, so its absence later is the
            // cancel's doing.
            ASSERT_EQ(readLocal(out + QStringLiteral("/big.bin")).size(), 4 * ContainerFileService::kChunkSize);
        }

        service_.cancelExportFileFromContainerByPathRequest(id);
        // Releases the held worker of the first round; in the second the gate is open already.
        gate_.open();
        EXPECT_EQ(canceled.count(), 1);
        ASSERT_TRUE(service_.waitForWorkers(10000));
        // Handles whatever the worker had queued. A late report of success must be dropped here
        // and not reach exportFileByPathFinished.
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList());
        // Closed again, or the worker of the next round would run through before the test could
        // catch it.
        gate_.close();
    }
}

TEST_F(ContainerFileServiceTest, StopCancelsEveryTaskOnceAndLaterRequestsGetTheirError)
{
    // Five tasks go into three queues: two exports by id, two by path and one import. With the
    // gate closed the second export of each pair is still queued when stop() comes, so both
    // running and queued tasks are covered.
    useGate();
    store_.put(QStringLiteral("/a"), patternBytes(3 * ContainerFileService::kChunkSize));
    QSignalSpy exportCanceled(&service_, &IContainerFileService::exportCanceled);
    QSignalSpy byPathCanceled(&service_, &IContainerFileService::exportFileByPathCanceled);
    QSignalSpy importCanceled(&service_, &IContainerFileService::importCanceled);
    QSignalSpy importFinished(&service_, &IContainerFileService::importFinished);
    service_.exportFileToMemory(1, 5, QStringLiteral("/a"));
    service_.exportFileToMemory(2, 5, QStringLiteral("/a"));
    service_.exportFileByPath(QStringLiteral("/a"), QString(), QString(), false);
    service_.exportFileByPath(QStringLiteral("/a"), QString(), QString(), false);
    const qint64 import = service_.importFile({patternBytes(3 * ContainerFileService::kChunkSize),
                                               QStringLiteral("c.bin"), QString()},
                                              {5, {}}, 0, false);
    // One worker per queue: three transfers wait at their first chunk.
    ASSERT_TRUE(fileServiceWait([&] { return gate_.waiting() == 3; }));

    service_.stop();
    // All five cancels are counted straight after stop() returns, without handling events, so they
    // have to be emitted inside it.
    EXPECT_EQ(exportCanceled.count(), 2);
    EXPECT_EQ(byPathCanceled.count(), 2);
    ASSERT_EQ(importCanceled.count(), 1);
    EXPECT_EQ(importCanceled.at(0).at(0).toLongLong(), import);
    gate_.open();
    EXPECT_TRUE(service_.waitForWorkers(10000));
    // Gives late reports from the ended workers time to arrive, so that an extra signal would be
    // seen by the checks below.
    QTest::qWait(20);
    // The maximum stays at 3: opening the gate did not start the queued second exports.
    EXPECT_EQ(gate_.maxWaiting(), 3);
    EXPECT_EQ(importFinished.count(), 0);
    // The cancelled import took its container file away again.
    EXPECT_TRUE(fileServiceWait([&] { return !store_.contains(QStringLiteral("/.chats/5/c.bin")); }));

    QSignalSpy exportErrors(&service_, &IContainerFileService::exportError);
    QSignalSpy byPathErrors(&service_, &IContainerFileService::exportFileByPathError);
    QSignalSpy importErrors(&service_, &IContainerFileService::importError);
    // After stop() a request still returns an id, and its failure follows as an error signal under
    // that id. The import is asked for last and only its error is waited for; the two export
    // errors must have come by then.
    EXPECT_EQ(service_.exportFileToMemory(3, 5, QStringLiteral("/a")), 3);
    const qint64 byPath = service_.exportFileByPath(QStringLiteral("/a"));
    EXPECT_NE(service_.importFile({QByteArray("x"), QStringLiteral("x"), QString()}, {5, {}}, 0, false), 0);
    ASSERT_TRUE(fileServiceWait([&] { return importErrors.count() == 1; }));
    EXPECT_EQ(exportErrors.count(), 1);
    ASSERT_EQ(byPathErrors.count(), 1);
    EXPECT_EQ(byPathErrors.at(0).at(0).toLongLong(), byPath);
    EXPECT_EQ(exportCanceled.count(), 2);
}

TEST_F(ContainerFileServiceTest, CancelsOfUnknownIdsChangeNothing)
{
    // No request was made, so no task has this id. The cancels must not report a task that does
    // not exist.
    QSignalSpy canceled(&service_, &IContainerFileService::importCanceled);
    service_.cancelImportFileToContainerRequest(12345);
    service_.cancelExportFileFromContainerRequest(12345);
    service_.cancelExportFileFromContainerByPathRequest(12345);
    EXPECT_EQ(canceled.count(), 0);
}

// The name in the chat's folder is taken, so the import gets photo(1).png, numbered like exports
// on the disk. The content already stored under the first name is put there only to take it.
TEST_F(ContainerFileServiceTest, AFileImportRenumbersATakenNameKeepsTheOwnerAndMakesAThumbnail)
{
    const QString local = dir() + QStringLiteral("/photo.png");
    writeLocal(local, pngBytes(600, 300));
    store_.put(QStringLiteral("/.chats/5/photo.png"), "taken");
    QSignalSpy finished(&service_, &IContainerFileService::importFinished);
    // Only the local path is given here, so the stored name comes from it. A chat id with an empty
    // directory leads to /.chats/5/, while a zero id with a directory, as used below, leads to
    // that directory.
    const qint64 id = service_.importFile({{}, {}, local}, {5, {}}, 77, false);
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 1; }));
    const QString path = QStringLiteral("/.chats/5/photo(1).png");
    EXPECT_EQ(finished.at(0), QVariantList({id, path}));
    EXPECT_EQ(store_.content(path), readLocal(local));
    EXPECT_EQ(store_.sourceId(path), 77);
    // Typed by its name, so that the chat's image tab lists it.
    EXPECT_EQ(store_.fileType(path), QStringLiteral("image/png"));
    EXPECT_LE(store_.largestWrite(), ContainerFileService::kChunkSize);
    const QImage thumbnail = QImage::fromData(store_.thumbnail(path));
    // The longer side is brought to 144 and the other follows: 600 x 300 becomes 144 x 72, since
    // 300 * 144 / 600 = 72.
    EXPECT_EQ(thumbnail.size(), QSize(144, 72));

    QSignalSpy errors(&service_, &IContainerFileService::importError);
    service_.importFile({{}, {}, dir() + QStringLiteral("/missing.txt")}, {0, QStringLiteral("/docs")}, 0, false);
    ASSERT_TRUE(fileServiceWait([&] { return errors.count() == 1; }));
}

TEST_F(ContainerFileServiceTest, APictureFileWhoseScreenIsAboveTheCapIsNeitherDecodedNorThumbnailed)
{
    // A 1 x 1 GIF, and the same one whose logical screen is 16000 x 16000:
    // Qt's GIF reader tells the frame's size but fills the screen when it
    // reads, a gigabyte from 43 bytes.
    const QByteArray small =
        QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
    // Bytes 6 to 9 of a GIF hold the screen's width and height, low byte first: 80 3e reads as
    // 0x3e80, which is 16000. At 4 bytes a pixel that screen would take 16000 * 16000 * 4 =
    // 1,024,000,000 bytes.
    QByteArray bomb = small;
    bomb[6] = char(0x80);
    bomb[7] = char(0x3e);
    bomb[8] = char(0x80);
    bomb[9] = char(0x3e);
    const QString smallPath = dir() + QStringLiteral("/small.gif");
    const QString bombPath = dir() + QStringLiteral("/bomb.gif");
    writeLocal(smallPath, small);
    writeLocal(bombPath, bomb);

    QSignalSpy finished(&service_, &IContainerFileService::importFinished);
    QSignalSpy errors(&service_, &IContainerFileService::importError);
    service_.importFile({{}, {}, smallPath}, {0, QStringLiteral("/docs")}, 0, false);
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 1; }));
    // The unchanged picture does get a thumbnail, so the empty one below is due to the screen size
    // and not to the format.
    EXPECT_FALSE(store_.thumbnail(QStringLiteral("/docs/small.gif")).isEmpty());

    // Reset after the small import, so that only what the large screen costs is measured.
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    service_.importFile({{}, {}, bombPath}, {0, QStringLiteral("/docs")}, 0, false);
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 2; }));
    // The file itself is kept as it came.
    EXPECT_EQ(store_.content(QStringLiteral("/docs/bomb.gif")), bomb);
    EXPECT_TRUE(store_.thumbnail(QStringLiteral("/docs/bomb.gif")).isEmpty());
    // As a plain file it is stored, but with the last argument true it is imported as an image,
    // which needs decoding, and so ends in an error.
    service_.importFile({{}, QStringLiteral("bomb.gif"), bombPath}, {5, {}}, 0, true);
    ASSERT_TRUE(fileServiceWait([&] { return errors.count() == 1; }));
    // Comes after the checks of behaviour, so those still run where the memory cannot be measured.
    if (!measured || before < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
}

TEST_F(ContainerFileServiceTest, PictureFilesLargerThanTheDecodingCapAreThumbnailedFromTheFile)
{
    // A small picture in a file larger than a decoded picture may take (256 MB,
    // as an animated GIF or a screen recording can be): its first frame still
    // makes the thumbnail, and the file is read from disk, not held whole.
    const qint64 fileSize = 257LL * 1024 * 1024;
    // Kept smaller than a thumbnail on purpose: the expected sizes below equal the picture's own,
    // so small pictures must not be enlarged.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    const auto saved = [&picture](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    };
    const struct
    {
        const char* suffix;
        QByteArray head;
        QSize size;
    } cases[] = {
        // Qt writes no GIF: a 1 x 1 one by hand.
        {"gif", QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"),
         QSize(1, 1)},
        {"png", saved("png"), QSize(3, 2)},
        {"bmp", saved("bmp"), QSize(3, 2)},
        {"jpg", saved("jpg"), QSize(3, 2)},
    };
    const bool measured = PeakResident::reset();
    const qint64 before = PeakResident::kib();
    for (const auto& c : cases) {
        // Stays empty if the format could not be written; the test then stops here with the suffix
        // in its message.
        ASSERT_FALSE(c.head.isEmpty()) << c.suffix;
        const QString name = QStringLiteral("long.") + QLatin1String(c.suffix);
        const QString path = dir() + QLatin1Char('/') + name;
        const QString stored = QStringLiteral("/docs/") + name;
        writeLocal(path, c.head);
        // Extends the file with zero bytes behind the picture, so the head still decodes while the
        // size passes 256 MB.
        ASSERT_TRUE(QFile::resize(path, fileSize)) << c.suffix;
        // Called directly on this thread and not through the import queue, so the thumbnail can be
        // read on the next line without waiting.
        ContainerFileService::makeThumbnailFromFile(core_->files(), path, stored);
        const QImage thumbnail = QImage::fromData(store_.thumbnail(stored));
        EXPECT_EQ(thumbnail.size(), c.size) << c.suffix;
    }
    if (!measured || before < 0)
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    // The allowance of 64 MiB is far below one file of 257 MiB, so reading even one of them whole
    // would show.
    EXPECT_LT(PeakResident::kib() - before, 64 * 1024);
}

TEST_F(ContainerFileServiceTest, ByteImportsGetAThumbnailOnlyUpToTheLimit)
{
    // The first picture is 300 x 500, so here the height becomes 144 and the width about 86. Its
    // suffix is in capitals, which must not stop it from getting a thumbnail.
    QSignalSpy finished(&service_, &IContainerFileService::importFinished);
    service_.importFile({pngBytes(300, 500), QStringLiteral("p.PNG"), QString()}, {0, QStringLiteral("/docs")}, 0,
                        false);
    QByteArray large = pngBytes(10, 10);
    // Zero bytes bring the total to 20 MiB plus one, 20971521. The picture at the head is intact,
    // so its missing thumbnail comes from the size and not from damage.
    large.append(QByteArray(int(ContainerFileService::kMaxThumbnailSourceBytes) + 1 - large.size(), '\0'));
    ASSERT_EQ(large.size(), 20971521);
    service_.importFile({large, QStringLiteral("large.png"), QString()}, {0, QStringLiteral("/docs")}, 0, false);
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 2; }));
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("/docs/p.PNG"));
    const QImage thumbnail = QImage::fromData(store_.thumbnail(QStringLiteral("/docs/p.PNG")));
    EXPECT_LE(thumbnail.width(), 144);
    EXPECT_EQ(thumbnail.height(), 144);
    EXPECT_TRUE(store_.thumbnail(QStringLiteral("/docs/large.png")).isEmpty());
    EXPECT_EQ(store_.content(QStringLiteral("/docs/large.png")), large);
    EXPECT_EQ(store_.largestWrite(), ContainerFileService::kChunkSize);
}

TEST_F(ContainerFileServiceTest, AnImageImportSavesEachResizeInOrderAndStoresOnePreparedImage)
{
    // The registry is a single instance that outlives this test, so the repository is taken out
    // again at the end. The pointer is kept to read what the import stored there.
    auto* repository = new FileRepository(core_);
    ASSERT_TRUE(ServiceRegistry::instance().add<IFileRepository>(repository));
    QList<CoreApi::ResizeInfoForSend> wanted;
    wanted.append({64, 32, 0, 0, QStringLiteral("/.chats/5/.r/small")});
    wanted.append({200, 100, 1, 80, QStringLiteral("/.chats/5/.r/large")});
    QThread* askedOn = nullptr;
    QStringList askedNames;
    // Stands in for the core's answer to which sizes a picture needs. It notes the calling thread,
    // because the question has to be put on the core's thread and not on the worker's. Its checks
    // also apply to the second import, which uses the same picture size.
    core_->chats()->onGetNeededImageResizes = [&](qlonglong chatId, QString name, CoreApi::SendImageFormat format,
                                                  bool alpha, int width, int height, qlonglong, signed char) {
        askedOn = QThread::currentThread();
        askedNames << name;
        EXPECT_EQ(chatId, 5);
        EXPECT_EQ(int(format), 2);
        EXPECT_FALSE(alpha);
        EXPECT_EQ(width, 400);
        EXPECT_EQ(height, 200);
        return wanted;
    };
    QSignalSpy finished(&service_, &IContainerFileService::importFinished);
    QSignalSpy errors(&service_, &IContainerFileService::importError);
    service_.importFile({pngBytes(400, 200), QStringLiteral("pic.png"), QString()}, {5, {}}, 3, true);
    // The notes taken by the callback are read only after this wait, when it has long returned.
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 1; }));
    // An image import reports the picture's name and not a container path, since it ends in
    // several files; the name is also the key for preparedImage.
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("pic.png"));
    EXPECT_EQ(askedOn, core_->coreThread());
    EXPECT_EQ(askedNames, QStringList({QStringLiteral("pic.png")}));
    EXPECT_EQ(QImage::fromData(store_.content(QStringLiteral("/.chats/5/.r/small")), "png").size(), QSize(64, 32));
    EXPECT_EQ(QImage::fromData(store_.content(QStringLiteral("/.chats/5/.r/large")), "jpg").size(), QSize(200, 100));
    EXPECT_EQ(store_.sourceId(QStringLiteral("/.chats/5/.r/large")), 3);
    // Typed by their formats, for the chat's pictures tab.
    EXPECT_EQ(store_.fileType(QStringLiteral("/.chats/5/.r/small")), QStringLiteral("image/png"));
    EXPECT_EQ(store_.fileType(QStringLiteral("/.chats/5/.r/large")), QStringLiteral("image/jpeg"));
    const PreparedImage prepared = repository->preparedImage(QStringLiteral("pic.png"));
    // The resizes are kept in the order the core listed them, so index 1 is the large one.
    ASSERT_EQ(prepared.resizes.size(), 2);
    EXPECT_EQ(prepared.resizes.at(1).path, QStringLiteral("/.chats/5/.r/large"));

    // A resize that cannot be saved fails the import; nothing is stored.
    store_.setWritesLeft(1);
    service_.importFile({pngBytes(400, 200), QStringLiteral("other.png"), QString()}, {5, {}}, 3, true);
    ASSERT_TRUE(fileServiceWait([&] { return errors.count() == 1; }));
    EXPECT_TRUE(repository->preparedImage(QStringLiteral("other.png")).resizes.isEmpty());
    ServiceRegistry::instance().remove<IFileRepository>();
}

TEST_F(ContainerFileServiceTest, AnExportToOpenGoesIntoThePrivateDirectoryAndLaunchersAreNotOpened)
{
    // Both files are exported and reported as finished, but only the document reaches the opener.
    store_.put(QStringLiteral("/.chats/5/doc.pdf"), "pdf");
    store_.put(QStringLiteral("/.chats/5/run.desktop"), "[Desktop Entry]");
    QSignalSpy finished(&service_, &IContainerFileService::exportFinished);
    service_.exportFileAndOpen(1, 5, QStringLiteral("/.chats/5/doc.pdf"));
    service_.exportFileAndOpen(2, 5, QStringLiteral("/.chats/5/run.desktop"));
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 2; }));
    const QString path = service_.exportDirectory() + QStringLiteral("/doc.pdf");
    EXPECT_EQ(finished.at(0).at(2).toString(), path);
    EXPECT_EQ(opened_, QList<QUrl>({QUrl::fromLocalFile(path)}));
    // Qt's permission flags use one hexadecimal digit for user, group and others. The mask 0x0777
    // drops the separate owner digit; 0x0700 then means that only the user may read, write and
    // enter, and 0x0600 that only the user may read and write the file.
    EXPECT_EQ(QFileInfo(service_.exportDirectory()).permissions() & 0x0777, QFile::Permissions(0x0700));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFile::Permissions(0x0600));
    // Files exported to be opened are temporary: stop() removes them.
    service_.stop();
    EXPECT_FALSE(QFile::exists(path));
}

// What was clicked to be opened and was not is told, with why: a launcher
// refused, or a type no program of the desktop takes.
TEST_F(ContainerFileServiceTest, AnExportNotOpenedIsReportedWithWhy)
{
    // Replaces the opener from SetUp with one that turns down .odt files, as a desktop without a
    // program for them would.
    service_.setFileOpener([this](const QUrl& url) {
        opened_ << url;
        return !url.path().endsWith(QLatin1String(".odt"));
    });
    struct Case {
        qint64 id;
        const char* name;
        bool reported;
        bool refused;
    };
    // notes.odt reaches the opener and fails there, so it is reported with refused false.
    // run.desktop and report.bin are held back before it, so refused is true.
    const Case cases[] = {
        {1, "doc.pdf", false, false},
        {2, "notes.odt", true, false},
        {3, "run.desktop", true, true},
        {4, "report.bin", true, true},
    };
    QSignalSpy finished(&service_, &IContainerFileService::exportFinished);
    QSignalSpy notOpened(&service_, &IContainerFileService::exportNotOpened);
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/.chats/5/") + QLatin1String(c.name);
        store_.put(path, "content");
        service_.exportFileAndOpen(c.id, 5, path);
    }
    // All four count as finished, since the export itself worked. The reports are compared without
    // another wait, so they must have come by the time the last exportFinished is seen.
    ASSERT_TRUE(fileServiceWait([&] { return finished.count() == 4; }));
    QList<QVariantList> expected;
    for (const Case& c : cases) {
        if (c.reported)
            expected << QVariantList{c.id, qint64(5), QString::fromLatin1(c.name), c.refused};
    }
    EXPECT_EQ(QList<QVariantList>(notOpened), expected);
    // Refused ones never reach the opener.
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(ContainerFileServiceTest, AFullDiskFailsTheExportAndLeavesNoPartialFile)
{
    const QString out = dir();
    store_.put(QStringLiteral("/big"), patternBytes(3 * ContainerFileService::kChunkSize));
    QSignalSpy errors(&service_, &IContainerFileService::exportError);
    // A file size limit makes the disk full for this process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    rlimit limited = previous;
    // The first chunk fits and the second does not, so the failure comes when a partial file
    // already exists.
    limited.rlim_cur = ContainerFileService::kChunkSize + 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    service_.exportFileToDirectory(1, 5, QStringLiteral("/big"), out, QString());
    const bool failed = fileServiceWait([&] { return errors.count() == 1; });
    // Restored before the result is checked: the limit holds for the whole process, and a failed
    // assertion would otherwise leave it in force for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}
