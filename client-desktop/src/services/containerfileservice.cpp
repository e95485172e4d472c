/*
 * Copies files out of and into the container on pool threads, while queues and signals stay on the
 * service's thread. A request becomes a Task, which the event loop appends to one of three lanes;
 * processLane() starts the first task of a lane when no worker of that lane is running. The worker
 * reports one byte array through its future: a path, the bytes or a key, and empty for a failure.
 * The result handler takes the task off, signals the outcome and starts the next. A canceled
 * worker's future moves to draining_, which keeps the lane busy until that worker has ended.
 */
#include "services/containerfileservice.h"

#include "appinfo.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/filesgeneratedinterface.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "imageutils.h"
#include "ioutils.h"
#include "repositories/filerepository.h"
#include "repositories/ifilerepository.h"
#include "serviceregistry.h"
#include "services/coreservice.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcContainerFileExport, "app.containerFileExport")
Q_LOGGING_CATEGORY(lcContainerFileImport, "app.containerFileImport")

namespace {

// Task ids of by-path exports and imports: one counter for the process.
std::atomic<qint64> containerFileLastTaskId{0};

using CoreApi::FileOpStatus;

// Types a desktop runs or interprets rather than shows.
const QStringList& launcherSuffixes()
{
    // Lower case and without the dot, which is how isOpenableExport() looks a suffix up; an entry
    // written otherwise would not match.
    static const QStringList suffixes = {
        QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"),    QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),  QStringLiteral("fish"),    QStringLiteral("command"),
        QStringLiteral("run"),     QStringLiteral("bin"),  QStringLiteral("appimage"), QStringLiteral("exe"),
        QStringLiteral("com"),     QStringLiteral("bat"),  QStringLiteral("cmd"),     QStringLiteral("msi"),
        QStringLiteral("scr"),     QStringLiteral("pif"),  QStringLiteral("lnk"),     QStringLiteral("url"),
        QStringLiteral("jar"),     QStringLiteral("js"),   QStringLiteral("jse"),     QStringLiteral("vbs"),
        QStringLiteral("vbe"),     QStringLiteral("wsf"),  QStringLiteral("ps1"),     QStringLiteral("py"),
        QStringLiteral("pl"),      QStringLiteral("rb"),   QStringLiteral("php"),     QStringLiteral("deb"),
        QStringLiteral("rpm"),     QStringLiteral("apk"),  QStringLiteral("so"),      QStringLiteral("dll"),
        QStringLiteral("reg"),     QStringLiteral("hta"),  QStringLiteral("cpl"),     QStringLiteral("kdelnk")};
    return suffixes;
}

void reportFailure(QFutureInterface<QByteArray>& future)
{
    // The result handlers turn an empty result into the lane's error signal, so a worker that
    // succeeded has to report something that is not empty.
    future.reportResult(QByteArray());
}

// A name a sender chose may still try to climb out of its directory.
bool isSafeExportName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // Both kinds of slash split, so "..\x" is refused like "../x", while "a..b" passes because
    // only a whole step counts. Separators alone are let through here; exportWorker() puts the
    // name through escapeFileName() afterwards.
    const QStringList steps = name.split(QRegExp(QStringLiteral("[/\\\\]")));
    for (const QString& step : steps) {
        if (step == QLatin1String(".."))
            return false;
    }
    // A single dot names the directory itself, not a file in it.
    return name != QLatin1String(".");
}

// An import's name is the last element of its container path as it stands.
bool isSafeImportName(const QString& name)
{
    // Stricter than the export check: joinContainerPath() appends the name unchanged, so a
    // separator in it would lead to another directory.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString joinContainerPath(const QString& directory, const QString& name)
{
    // Keeps the root from getting two slashes: "/" and "a.txt" give "/a.txt", "/docs" and "a.txt"
    // give "/docs/a.txt".
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

// The user's own directory: made 0700 when missing; one that exists must be
// a real directory of this user, and is narrowed to 0700.
// By the name, as the receivers' clients would guess it; the container's own
// default for what has no known suffix.
QString importedFileType(const QString& fileName)
{
    // MatchExtension goes by the name alone and reads no content, which suits an import from
    // bytes, where there is no file to look into.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

bool preparePrivateExportDirectory(const QString& directory)
{
    // The result of mkpath is not needed, as the checks below judge a directory made just now and
    // one found there alike. The link test stands by itself because isDir() and ownerId() describe
    // what a link points to.
    QDir().mkpath(directory);
    const QFileInfo info(directory);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
        return false;
    // A directory whose mode cannot be set counts as unusable, and exportWorker() then fails the
    // export.
    return QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A picture file through the same checks as picture bytes, decoded from the
// file itself: Qt's GIF reader reports a frame's size but allocates and fills
// the logical screen, which only the walk of its blocks catches. A file was
// always taken up to the side cap whatever its depth: a 16-bit PNG there
// decodes to 8 bytes a pixel.
QImage readCappedImageFile(const QString& path)
{
    // Eight bytes for each pixel of a square at the side cap. The product is taken in 64 bits: a
    // side of 16384, for instance, would give 2147483648, one more than a 32-bit int holds.
    constexpr qint64 kMaxDecodedFileBytes = qint64(kMaxDecodedImageSide) * kMaxDecodedImageSide * 8;
    return decodeImageFile(path, kMaxDecodedFileBytes);
}

QByteArray encodeContainerImage(const QImage& image, const char* format, int quality)
{
    // The buffer writes through a pointer to bytes, so bytes is declared first and outlives it.
    // What a failed save left behind is dropped, and the caller sees an empty array.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

// Writes all of data in chunks, at least one; false at the first refusal.
bool writeContainerChunks(CoreApi::FileGeneratedInterface& file, const QByteArray& data,
                          QFutureInterface<QByteArray>* progress)
{
    const int total = data.size();
    int offset = 0;
    do {
        const QByteArray piece = data.mid(offset, ContainerFileService::kChunkSize);
        if (file.write(piece) != FileOpStatus::Ok) {
            qCWarning(lcContainerFileImport) << "Failed to write " << piece.size() << "bytes to container";
            return false;
        }
        offset += piece.size();
        // Truncates the part still to go, so the figure rounds up: with 1 of 3 bytes written it is
        // 100 - 66 = 34. The test for a total above zero avoids a division by zero.
        if (progress && total > 0)
            progress->setProgressValue(100 - int((total - offset) * 100.0 / total));
    } while (offset < total);
    return true;
}

// Qt's pool and futures hand work and results across threads inside Qt,
// where the thread checker cannot see it; both sides also pass this lock.
std::mutex containerFileHandoff;

void passContainerFileHandoff()
{
    // Guards no data. A thread that takes the lock after another released it sees what that one
    // wrote before, which is the sole purpose.
    std::lock_guard<std::mutex> lock(containerFileHandoff);
}

// One worker on the pool. A task taken out before its worker ran never runs.
class ContainerTransferRunnable : public QRunnable
{
public:
    using Work = std::function<void(QFutureInterface<QByteArray>&)>;

    ContainerTransferRunnable(QFutureInterface<QByteArray> future, Work work)
        : future_(std::move(future))
        , work_(std::move(work))
    {
        // Runs on the thread that starts the worker, after the work and its captured values are in
        // place; run() takes the same lock before it reads them.
        passContainerFileHandoff();
    }

    void run() override
    {
        passContainerFileHandoff();
        // A task can be canceled while it waits for a pool thread; its work is then skipped.
        if (!future_.isCanceled())
            work_(future_);
        // Comes before reportFinished(), since the other side may read the result as soon as the
        // future is finished.
        passContainerFileHandoff();
        // Reached on the canceled path as well: without it laneBusy() would stay true for the
        // canceled worker and its lane would start nothing more.
        future_.reportFinished();
    }

private:
    // Copies of a QFutureInterface share one state, so what the worker reports here reaches the
    // task's watcher.
    QFutureInterface<QByteArray> future_;
    const Work work_;
};

// The worker's one result; empty when it reported none.
QByteArray containerTaskResult(const QFuture<QByteArray>& future)
{
    passContainerFileHandoff();
    // The count is asked first because a canceled worker may have reported nothing, and result()
    // needs a result to be there.
    return future.resultCount() > 0 ? future.result() : QByteArray();
}

int truncatedPercent(qint64 count, qint64 size)
{
    // Multiplies in floating point, so a large count cannot overflow, and cuts the fraction off: 1
    // of 3 gives 33. Size zero counts as complete.
    return size > 0 ? int(count * 100.0 / size) : 100;
}

}  // namespace

ContainerFileService::TransferContainerTask::~TransferContainerTask()
{
    // Disconnected before the cancel, so that the cancel raises no signal from a task that is
    // going away. A running worker is not waited for; it notices the cancel at its next look.
    watcher.disconnect();
    watcher.future().cancel();
}

ContainerFileService::ContainerFileService(QObject* parent)
    : ContainerFileService(nullptr, parent)
{
}

ContainerFileService::ContainerFileService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : IContainerFileService(parent)
    , coreService_(std::move(coreService))
    , exportDirectory_(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QDir::separator()
                       + AppInfo::applicationName() + QLatin1Char('-') + QString::number(::getuid()))
    , importDirectory_(QStringLiteral("/"))
    , fileOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // The export directory's name ends in the user id, so users who share a temporary location get
    // different ones: for user 1000 it ends in "-1000".
    setObjectName(QStringLiteral("ContainerFileService"));
    // When a canceled worker has ended, the lane it kept busy is free, and this connection starts
    // the next task. Without it the queue would stand still until another request came in.
    const Lane lanes[] = {ExportLane, ExportByPathLane, ImportLane};
    for (const Lane lane : lanes)
        connect(&draining_[lane], &QFutureWatcher<QByteArray>::finished, this, [this, lane] { processLane(lane); });
}

ContainerFileService::~ContainerFileService()
{
    // Dropping the tasks disconnects their watchers and cancels their futures while the service is
    // still whole. Workers that are still running hold copies of what they need and no pointer to
    // the service.
    for (QList<Task>& queue : queues_)
        queue.clear();
}

void ContainerFileService::start()
{
    // Only opens the queues again: tasks refused or canceled while stopped are gone and have to be
    // requested anew.
    stopped_ = false;
}

void ContainerFileService::stop()
{
    // Set before the cancels, because each of them ends by processing its lane, which would
    // otherwise start the next waiting task.
    stopped_ = true;
    cancelAllPendingRequests();
    // Canceled workers may still be winding down at this point; waitForWorkers() is the call that
    // waits for them.
    emptyExportDirectory();
}

bool ContainerFileService::waitForWorkers(int timeoutMs)
{
    // The state is looked at before the deadline, so a timeout of zero still gives one honest
    // answer.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A worker belongs either to a canceled task, seen through laneBusy(), or to the first
        // task of its queue, as processLane() starts no other. The futures are asked directly,
        // since this loop lets no events through and the result handlers cannot run meanwhile.
        bool running = false;
        for (int lane = 0; lane < LaneCount; ++lane)
            running = running || laneBusy(Lane(lane))
                      || (!queues_[lane].isEmpty() && queues_[lane].first()->started
                          && !queues_[lane].first()->watcher.future().isFinished());
        if (!running) {
            // Passes the lock once more, so that the caller sees what the workers wrote before
            // they ended.
            passContainerFileHandoff();
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

void ContainerFileService::emptyExportDirectory()
{
    // A link in the directory's place is left alone, as its target may be a directory with files
    // of another origin.
    QDir directory(exportDirectory_);
    if (exportDirectory_.isEmpty() || !directory.exists() || QFileInfo(exportDirectory_).isSymLink())
        return;
    // Hidden and System bring in dot files and broken links. Subdirectories stay, and so does the
    // directory itself.
    const QFileInfoList entries =
        directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        QFile::remove(entry.absoluteFilePath());
}

// ---- requests ----

bool ContainerFileService::hasExportTask(qint64 messageId, int partId)
{
    // One message can have several exports waiting, one for each part; part -1 stands for the
    // whole file.
    for (const Task& task : queues_[ExportLane]) {
        if (task->id == messageId && task->partId == partId)
            return true;
    }
    return false;
}

bool ContainerFileService::hasImportTask(qint64 taskId)
{
    // Imports have no parts and are looked up with part id -1, as cancelAllPendingRequests() does
    // too.
    for (const Task& task : queues_[ImportLane]) {
        if (task->id == taskId && task->partId == -1)
            return true;
    }
    return false;
}

bool ContainerFileService::isAcceptableExportTask(qint64 messageId, int partId, const QString& containerFilePath)
{
    if (hasExportTask(messageId, partId)) {
        qCDebug(lcContainerFileExport) << "isAcceptableExportTask" << "already pending" << "msgId=" << messageId
                                       << "url=" << containerFilePath;
        return false;
    }
    // Zero cannot be a message id here: the exports to memory return 0 for a refused request.
    if (messageId == 0) {
        qCDebug(lcContainerFileExport) << "isAcceptableExportTask" << "failed to export invalid" << "msgId=" << 0
                                       << "url=" << containerFilePath;
        return false;
    }
    if (containerFilePath.isEmpty()) {
        qCDebug(lcContainerFileExport) << "isAcceptableExportTask" << "failed to export empty container file path";
        return false;
    }
    qCDebug(lcContainerFileExport) << "isAcceptableExportTask" << "msgId=" << messageId << "url=" << containerFilePath;
    return true;
}

void ContainerFileService::queueExportTask(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                           int partId, const QString& directory, const QString& fileName,
                                           bool openAfterExport, qint64 maxMemoryBytes)
{
    Task task(new TransferContainerTask);
    task->id = messageId;
    task->chatId = chatId;
    task->sourcePath = containerFilePath;
    task->partId = partId;
    task->targetDirectory = directory;
    task->fileName = fileName;
    task->openAfterExport = openAfterExport;
    task->maxMemoryBytes = maxMemoryBytes;
    // Queued even when the caller is on the service's thread: the first signals then come after
    // the request has returned, when the caller already holds its id.
    QMetaObject::invokeMethod(this, [this, task] { addExportTask(task); }, Qt::QueuedConnection);
}

void ContainerFileService::exportFileAndOpen(qint64 messageId, qint64 chatId, const QString& containerFilePath)
{
    // With no directory given and opening asked for, startWorker() chooses the service's private
    // export directory.
    if (isAcceptableExportTask(messageId, -1, containerFilePath))
        queueExportTask(messageId, chatId, containerFilePath, -1, QString(), QString(), true);
}

void ContainerFileService::exportFileToDirectory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                                 const QString& systemDirectory, const QString& fileName)
{
    // An empty file name is allowed: exportWorker() then takes the last element of the container
    // path.
    if (isAcceptableExportTask(messageId, -1, containerFilePath))
        queueExportTask(messageId, chatId, containerFilePath, -1, systemDirectory, fileName, false);
}

qint64 ContainerFileService::exportFilePartToMemory(qint64 messageId, qint64 chatId,
                                                    const QString& containerFilePath, int partId)
{
    if (!isAcceptableExportTask(messageId, partId, containerFilePath))
        return 0;
    // Neither a directory nor opening is asked for, which makes this an export to memory: the
    // bytes come with exportBinaryResult under the message id returned here.
    queueExportTask(messageId, chatId, containerFilePath, partId, QString(), QString(), false);
    return messageId;
}

qint64 ContainerFileService::exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath)
{
    return exportFilePartToMemory(messageId, chatId, containerFilePath, -1);
}

qint64 ContainerFileService::exportImageToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                                 int partId)
{
    if (!isAcceptableExportTask(messageId, partId, containerFilePath))
        return 0;
    // As exportFilePartToMemory(), but with the size limit for pictures.
    queueExportTask(messageId, chatId, containerFilePath, partId, QString(), QString(), false,
                    kMaxImageMemoryExportBytes);
    return messageId;
}

qint64 ContainerFileService::exportFileByPath(const QString& containerFilePath)
{
    return exportFileByPath(containerFilePath, QString(), QString(), true);
}

qint64 ContainerFileService::exportFileByPath(const QString& containerFilePath, const QString& systemDirectory,
                                              const QString& fileName, bool openAfterExport)
{
    Task task(new TransferContainerTask);
    // Incremented before use, so ids begin at 1 and 0 stays free as importFile()'s refusal.
    task->id = ++containerFileLastTaskId;
    task->sourcePath = containerFilePath;
    task->targetDirectory = systemDirectory;
    task->fileName = fileName;
    task->openAfterExport = openAfterExport;
    // The path is not checked here: one that the container does not have ends in
    // exportFileByPathError, after the id was returned.
    QMetaObject::invokeMethod(this, [this, task] { addExportFileByPathTask(task); }, Qt::QueuedConnection);
    return task->id;
}

bool ContainerFileService::isAcceptableImportTask(const QString& systemFilePath)
{
    if (systemFilePath.isEmpty()) {
        qCDebug(lcContainerFileImport) << "isAcceptableImportTask" << "failed to import empty system file path";
        return false;
    }
    // A path that does not exist passes this test; importFileWorker() finds it missing, and the
    // caller gets importError.
    if (QFileInfo(systemFilePath).isDir()) {
        qCDebug(lcContainerFileImport) << "isAcceptableImportTask" << "failed to import a directory "
                                       << systemFilePath;
        return false;
    }
    qCDebug(lcContainerFileImport) << "isAcceptableImportTask" << systemFilePath;
    return true;
}

qint64 ContainerFileService::importFile(const ImportFileSource& source, const ImportFileDestination& destination,
                                        qint64 fileOwnerId, bool importAsImage)
{
    // A path wins over bytes when the source carries both. A refusal is the return value 0 and
    // raises no signal.
    if (!source.systemFilePath.isEmpty()) {
        if (!isAcceptableImportTask(source.systemFilePath))
            return 0;
    } else if (source.data.isEmpty() || source.fileName.isEmpty()) {
        // Bytes need a name and must not be empty, since startWorker() tells an import of bytes
        // from one of a file by whether there is data.
        return 0;
    }
    Task task(new TransferContainerTask);
    task->id = ++containerFileLastTaskId;
    task->chatId = destination.chatId;
    task->fileOwnerId = fileOwnerId;
    task->importAsImage = importAsImage;
    if (!source.systemFilePath.isEmpty()) {
        task->sourcePath = source.systemFilePath;
        task->fileName = QFileInfo(source.systemFilePath).fileName();
    } else {
        task->data = source.data;
        task->sourcePath = source.fileName;
        // Bytes keep the name they came with: a name with a path in it is
        // refused by the worker, not cut to its last element.
        task->fileName = source.fileName;
    }
    // A chat's own directory wins over the directory given. The path is taken from the URL fully
    // decoded, so "%20" becomes a space.
    task->targetDirectory = destination.chatId != 0
                                ? containerChatDirectoryUrl(destination.chatId).path(QUrl::FullyDecoded)
                                : destination.containerDirectory;
    QMetaObject::invokeMethod(this, [this, task] { addImportTask(task); }, Qt::QueuedConnection);
    return task->id;
}

// ---- queues ----

void ContainerFileService::addExportTask(Task task)
{
    if (stopped_) {
        // The caller already has its id and waits for an outcome, so a request that arrives while
        // stopped is answered with an error.
        emit exportError(task->id, task->chatId);
        qCDebug(lcContainerFileExport) << "addExportTask" << "service stopped";
        return;
    }
    queues_[ExportLane].append(task);
    qCDebug(lcContainerFileExport) << "addExportTask" << "msgId=" << task->id << "totalCount="
                                   << queues_[ExportLane].size();
    // Sent on queuing, though tasks in front may keep this one waiting; onExportStarted() sends it
    // again when the worker is started.
    emit exportStarted(task->id, task->chatId);
    emit exportProgressValueChanged(task->id, task->chatId, 0.0);
    processExportTask();
}

void ContainerFileService::addExportFileByPathTask(Task task)
{
    if (stopped_) {
        emit exportFileByPathError(task->id);
        qCDebug(lcContainerFileExport) << "addExportFileByPathTask" << "service stopped";
        return;
    }
    // Has a queue apart from the exports by message, so neither kind waits for the other's tasks
    // to leave the queue.
    queues_[ExportByPathLane].append(task);
    qCDebug(lcContainerFileExport) << "addExportFileByPathTask" << "taskId=" << task->id << "totalCount="
                                   << queues_[ExportByPathLane].size();
    emit exportFileByPathStarted(task->id, task->sourcePath);
    emit exportFileByPathProgressValueChanged(task->id, 0.0);
    processExportByPathTask();
}

void ContainerFileService::addImportTask(Task task)
{
    if (stopped_) {
        emit importError(task->id);
        qCDebug(lcContainerFileImport) << "addImportTask" << "service stopped";
        return;
    }
    // Appended before the signals go out, so a receiver that asks hasImportTask() at once finds
    // the task.
    queues_[ImportLane].append(task);
    emit importStarted(task->id);
    emit importProgressValueChanged(task->id, 0.0);
    processImportTask();
}

void ContainerFileService::processExportTask()
{
    processLane(ExportLane);
}

void ContainerFileService::processExportByPathTask()
{
    processLane(ExportByPathLane);
}

void ContainerFileService::processImportTask()
{
    processLane(ImportLane);
}

bool ContainerFileService::laneBusy(Lane lane) const
{
    // A watcher that was not given a future yet holds a finished one, so a lane without canceled
    // workers is not busy.
    return !draining_[lane].future().isFinished();
}

void ContainerFileService::processLane(Lane lane)
{
    // Indexed by lane, so the order has to follow the Lane values: exports, exports by path,
    // imports.
    static const char* const names[] = {"processExportTask", "processExportByPathTask", "processImportTask"};
    const QLoggingCategory& (*category)() = lane == ImportLane ? &lcContainerFileImport : &lcContainerFileExport;
    // May be called at any time: after an append, a result, a cancel or the end of a canceled
    // worker. A call that finds nothing to start changes nothing.
    if (stopped_) {
        qCDebug(category) << names[lane] << "service stopped";
        return;
    }
    QList<Task>& queue = queues_[lane];
    if (queue.isEmpty()) {
        if (lane != ExportLane)
            qCDebug(category) << names[lane] << "idle";
        return;
    }
    const Task task = queue.first();
    // One worker per queue: a cancelled one still winding down counts.
    if (task->started || laneBusy(lane))
        return;
    startWorker(lane, task);
}

void ContainerFileService::startWorker(Lane lane, const Task& task)
{
    // The signals are connected before the watcher gets its future further down, so that none is
    // missed.
    QFutureWatcher<QByteArray>* watcher = &task->watcher;
    using Watcher = QFutureWatcher<QByteArray>;
    // Stays empty for an export to memory, which is how exportWorker() tells it from an export to
    // a file.
    QString directory;
    if (lane == ImportLane) {
        connect(watcher, &Watcher::started, this, &ContainerFileService::onImportStarted);
        connect(watcher, &Watcher::progressRangeChanged, this, &ContainerFileService::onImportProgressRangeChanged);
        connect(watcher, &Watcher::progressValueChanged, this, &ContainerFileService::onImportProgressValueChanged);
        connect(watcher, &Watcher::canceled, this, &ContainerFileService::onImportCanceled);
        connect(watcher, &Watcher::finished, this, &ContainerFileService::handleImportResult);
        qCDebug(lcContainerFileImport) << "processImportTask" << task->id << "url=" << task->sourcePath;
        directory = importDirectory_;
        if (!task->targetDirectory.isEmpty()) {
            directory = task->targetDirectory;
            qCDebug(lcContainerFileImport) << "processImportTask" << "destination path override: " << directory;
        }
    } else {
        if (lane == ExportLane) {
            // The handlers get the ids and look the task up. Capturing the task would let its own
            // watcher's connection keep it alive, and it would not be freed while connected.
            const qint64 id = task->id;
            const int part = task->partId;
            connect(watcher, &Watcher::started, this, [this, id, part] { onExportStarted(id, part); });
            connect(watcher, &Watcher::progressRangeChanged, this,
                    [this, id, part](int minimum, int maximum) { onExportProgressRangeChanged(minimum, maximum, id, part); });
            connect(watcher, &Watcher::progressValueChanged, this,
                    [this, id, part](int value) { onExportProgressValueChanged(value, id, part); });
            connect(watcher, &Watcher::canceled, this, [this, id, part] { onExportCanceled(id, part); });
            connect(watcher, &Watcher::finished, this, [this, id, part] { handleExportResult(id, part); });
            qCDebug(lcContainerFileExport) << "processExportTask" << task->id << "chatId=" << task->chatId
                                           << "url=" << task->sourcePath;
        } else {
            // These handlers take no id: the worker that signals belongs to the first task of the
            // queue.
            connect(watcher, &Watcher::started, this, &ContainerFileService::onExportFileByPathStarted);
            connect(watcher, &Watcher::progressRangeChanged, this,
                    &ContainerFileService::onExportFileByPathProgressRangeChanged);
            connect(watcher, &Watcher::progressValueChanged, this,
                    &ContainerFileService::onExportFileByPathProgressValueChanged);
            connect(watcher, &Watcher::canceled, this, &ContainerFileService::onExportFileByPathCanceled);
            connect(watcher, &Watcher::finished, this, &ContainerFileService::handleExportFileByPathResult);
            qCDebug(lcContainerFileExport) << "processExportByPathTask" << task->id << "url=" << task->sourcePath;
        }
        // The private directory is for opening; a directory given by the caller, looked at next,
        // replaces it.
        if (task->openAfterExport)
            directory = exportDirectory_;
        if (!task->targetDirectory.isEmpty()) {
            directory = task->targetDirectory;
            qCDebug(lcContainerFileExport) << (lane == ExportLane ? "processExportTask" : "processExportByPathTask")
                                           << "export path override: " << directory;
        }
    }

    // The managers are the GUI thread's to hand out; the worker gets them.
    const FilesManager files = coreService_ ? coreService_->filesManager() : nullptr;
    std::function<void(QFutureInterface<QByteArray>&)> work;
    if (lane != ImportLane) {
        // Only the service's own directory is narrowed to the user; a directory the caller chose
        // keeps its permissions.
        const bool privateDirectory = task->targetDirectory.isEmpty() && task->openAfterExport;
        // Everything is captured by value, as the task may be canceled and freed while the worker
        // still runs.
        work = [files, source = task->sourcePath, directory, name = task->fileName, privateDirectory,
                maxMemoryBytes = task->maxMemoryBytes](QFutureInterface<QByteArray>& future) {
            exportWorker(future, files, source, directory, name, privateDirectory, maxMemoryBytes);
        };
    } else if (task->importAsImage) {
        // Decided before the test for data, because a picture may come as bytes or as a path;
        // importImage() chooses between the two.
        const ChatsManager chats = coreService_ ? coreService_->chatsManager() : nullptr;
        ImageImport image;
        image.chatId = task->chatId;
        image.fileName = task->fileName;
        image.data = task->data;
        image.sourcePath = task->sourcePath;
        image.fileOwnerId = task->fileOwnerId;
        work = [files, chats, image](QFutureInterface<QByteArray>& future) { importImage(future, files, chats, image); };
    } else if (!task->data.isEmpty()) {
        work = [files, data = task->data, name = task->fileName, directory,
                owner = task->fileOwnerId](QFutureInterface<QByteArray>& future) {
            importBytesWorker(future, files, data, name, directory, owner);
        };
    } else {
        work = [files, source = task->sourcePath, directory,
                owner = task->fileOwnerId](QFutureInterface<QByteArray>& future) {
            importFileWorker(future, files, source, directory, owner);
        };
    }

    QFutureInterface<QByteArray> future;
    // Reported here and not by the pool's thread, so the task counts as running from now on, even
    // while it waits for a free thread.
    future.reportStarted();
    watcher->setFuture(future.future());
    task->started = true;
    // Tells removeTask() that the result is the path of a local file. An import's path lies in the
    // container, and an export to memory reports the bytes themselves.
    task->writesFile = lane != ImportLane && !directory.isEmpty();
    // The pool deletes the runnable after run(), which is QRunnable's default.
    QThreadPool::globalInstance()->start(new ContainerTransferRunnable(future, std::move(work)));
}

void ContainerFileService::removeTask(Lane lane, const Task& task)
{
    // Signals already on their way no longer reach the service, so a canceled task gets no late
    // progress or result; the caller sends the canceled signal itself.
    task->watcher.disconnect(this);
    if (task->started) {
        QFuture<QByteArray> future = task->watcher.future();
        // Has to come before the result is read. From here on the future takes no more results: a
        // finished file was either reported already and is removed below, or its report is dropped
        // and exportWorker() removes it.
        future.cancel();
        // A worker that wrote its file whole before it saw the cancel has
        // reported it already, unread here: the save is canceled all the same.
        if (task->writesFile) {
            const QByteArray written = containerTaskResult(future);
            if (!written.isEmpty())
                QFile::remove(QString::fromUtf8(written));
        }
        // One slot for each lane is enough, since processLane() starts no worker while this one is
        // unfinished. A future that has finished by now still makes the watcher signal, so the
        // lane moves on.
        draining_[lane].setFuture(future);
    }
    // A task that had not started has no worker to stop and just leaves the queue.
    queues_[lane].removeOne(task);
}

// ---- watcher handlers ----

namespace {

ContainerFileService::Task findContainerTask(const QList<ContainerFileService::Task>& queue, qint64 id, int partId)
{
    for (const ContainerFileService::Task& task : queue) {
        if (task->id == id && task->partId == partId)
            return task;
    }
    // A null pointer tells the caller that the task is no longer queued.
    return {};
}

}  // namespace

void ContainerFileService::onExportStarted(qint64 messageId, int partId)
{
    const Task task = findContainerTask(queues_[ExportLane], messageId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "onExportStarted" << "Fatal logic error";
        return;
    }
    // Looked up in the queue because the signal needs the chat id, which the watcher's connection
    // does not carry.
    emit exportStarted(task->id, task->chatId);
}

void ContainerFileService::onExportProgressRangeChanged(int minimum, int maximum, qint64 messageId, int partId)
{
    if (!findContainerTask(queues_[ExportLane], messageId, partId)) {
        qCDebug(lcContainerFileExport) << "onExportProgressRangeChanged" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileExport) << "onExportProgressRangeChanged" << messageId << partId << minimum << maximum;
}

void ContainerFileService::onExportProgressValueChanged(int progressValue, qint64 messageId, int partId)
{
    const Task task = findContainerTask(queues_[ExportLane], messageId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "onExportProgressValueChanged" << "Fatal logic error";
        return;
    }
    // Workers count from 0 to 100, receivers get a fraction: 37 becomes 0.37.
    emit exportProgressValueChanged(task->id, task->chatId, progressValue / 100.0);
}

void ContainerFileService::onExportCanceled(qint64 messageId, int partId)
{
    // Not reached by way of a cancel request, which disconnects the watcher before it cancels. The
    // copy of the pointer keeps the task alive for the signal after removeTask() has dropped it
    // from the queue.
    const Task task = findContainerTask(queues_[ExportLane], messageId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "onExportCanceled" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileExport) << "onExportCanceled";
    // Disconnects the watcher too, so handleExportResult() is not called for this task afterwards.
    removeTask(ExportLane, task);
    emit exportCanceled(task->id, task->chatId);
    processExportTask();
}

void ContainerFileService::handleExportResult(qint64 messageId, int partId)
{
    qCDebug(lcContainerFileExport) << "handleExportResult";
    const Task task = findContainerTask(queues_[ExportLane], messageId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "handleExportResult" << "Fatal logic error";
        return;
    }
    // Taken off the queue before the signals go out, so a receiver may ask for the same message
    // again at once without being told that it is pending.
    task->watcher.disconnect(this);
    queues_[ExportLane].removeOne(task);
    const QFuture<QByteArray> future = task->watcher.future();
    // A canceled export ends here without an error signal.
    if (!future.isCanceled()) {
        const QByteArray result = containerTaskResult(future);
        if (!result.isEmpty()) {
            qCDebug(lcContainerFileExport) << "handleExportResult" << "Result size:" << result.size();
            // The same byte array means two things: the path of the file written, or, when there
            // is neither a directory nor an opening, the content itself.
            const QString path = task->openAfterExport || !task->targetDirectory.isEmpty()
                                     ? QString::fromUtf8(result)
                                     : QString();
            // Sent for exports to memory as well, with an empty path; the bytes follow in
            // exportBinaryResult.
            emit exportFinished(task->id, task->chatId, path);
            if (task->openAfterExport)
                openExportedFile(task->id, task->chatId, path, QFileInfo(task->sourcePath).fileName());
            if (path.isEmpty())
                emit exportBinaryResult(task->id, result);
        } else {
            qCDebug(lcContainerFileExport) << "handleExportResult" << "failed to export file " << task->sourcePath;
            emit exportError(task->id, task->chatId);
        }
    }
    // Runs last, after the outcome was signaled, so the next task's signals do not overtake this
    // one's.
    processExportTask();
}

void ContainerFileService::onExportFileByPathStarted()
{
    if (queues_[ExportByPathLane].isEmpty()) {
        qCDebug(lcContainerFileExport) << "onExportFileByPathStarted" << "Fatal logic error";
        return;
    }
    // The first task is the one that is running, as its lane starts no other before it has left
    // the queue.
    const Task& task = queues_[ExportByPathLane].first();
    emit exportFileByPathStarted(task->id, task->sourcePath);
}

void ContainerFileService::onExportFileByPathProgressRangeChanged(int minimum, int maximum)
{
    if (queues_[ExportByPathLane].isEmpty()) {
        qCDebug(lcContainerFileExport) << "onExportFileByPathProgressRangeChanged" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileExport) << "onExportFileByPathProgressRangeChanged" << minimum << maximum;
}

void ContainerFileService::onExportFileByPathProgressValueChanged(int progressValue)
{
    if (queues_[ExportByPathLane].isEmpty()) {
        qCDebug(lcContainerFileExport) << "onExportFileByPathProgressValueChanged" << "Fatal logic error";
        return;
    }
    emit exportFileByPathProgressValueChanged(queues_[ExportByPathLane].first()->id, progressValue / 100.0);
}

void ContainerFileService::onExportFileByPathCanceled()
{
    if (queues_[ExportByPathLane].isEmpty()) {
        qCDebug(lcContainerFileExport) << "onExportFileByPathCanceled" << "Fatal logic error";
        return;
    }
    // The finished signal that follows takes the task off the queue.
    emit exportFileByPathCanceled(queues_[ExportByPathLane].first()->id);
}

void ContainerFileService::handleExportFileByPathResult()
{
    qCDebug(lcContainerFileExport) << "handleExportFileByPathResult";
    if (queues_[ExportByPathLane].isEmpty()) {
        qCDebug(lcContainerFileExport) << "handleExportFileByPathResult" << "Fatal logic error";
        return;
    }
    // The worker that finished is the first task's; removeTask() disconnects a canceled one, whose
    // end is seen by draining_ instead.
    const Task task = queues_[ExportByPathLane].takeFirst();
    task->watcher.disconnect(this);
    const QFuture<QByteArray> future = task->watcher.future();
    if (!future.isCanceled()) {
        const QByteArray result = containerTaskResult(future);
        if (!result.isEmpty()) {
            qCDebug(lcContainerFileExport) << "handleExportFileByPathResult" << result;
            const QString path = task->openAfterExport || !task->targetDirectory.isEmpty()
                                     ? QString::fromUtf8(result)
                                     : QString();
            emit exportFileByPathFinished(task->id, path);
            // There is no message behind an export by path, so the chat id passed on is 0.
            if (task->openAfterExport)
                openExportedFile(task->id, 0, path, QFileInfo(task->sourcePath).fileName());
        } else {
            qCDebug(lcContainerFileExport) << "handleExportFileByPathResult" << "failed to export file "
                                           << task->sourcePath;
            emit exportFileByPathError(task->id);
        }
    }
    processExportByPathTask();
}

void ContainerFileService::onImportStarted()
{
    if (queues_[ImportLane].isEmpty()) {
        qCDebug(lcContainerFileImport) << "onImportStarted" << "Fatal logic error";
        return;
    }
    // The second of two started signals: addImportTask() sent the first when it queued the task.
    emit importStarted(queues_[ImportLane].first()->id);
}

void ContainerFileService::onImportProgressRangeChanged(int minimum, int maximum)
{
    if (queues_[ImportLane].isEmpty()) {
        qCDebug(lcContainerFileImport) << "onImportProgressRangeChanged" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileImport) << "onImportProgressRangeChanged" << minimum << maximum;
}

void ContainerFileService::onImportProgressValueChanged(int progressValue)
{
    if (queues_[ImportLane].isEmpty()) {
        qCDebug(lcContainerFileImport) << "onImportProgressValueChanged" << "Fatal logic error";
        return;
    }
    emit importProgressValueChanged(queues_[ImportLane].first()->id, progressValue / 100.0);
}

void ContainerFileService::onImportCanceled()
{
    if (queues_[ImportLane].isEmpty()) {
        qCDebug(lcContainerFileImport) << "onImportCanceled" << "Fatal logic error";
        return;
    }
    emit importCanceled(queues_[ImportLane].first()->id);
}

void ContainerFileService::handleImportResult()
{
    if (queues_[ImportLane].isEmpty()) {
        qCDebug(lcContainerFileImport) << "handleImportResult" << "Fatal logic error";
        return;
    }
    // Held by value, so the task and its source path outlive the removal from the queue.
    const Task task = queues_[ImportLane].takeFirst();
    task->watcher.disconnect(this);
    const QFuture<QByteArray> future = task->watcher.future();
    if (!future.isCanceled()) {
        // The path of the new file in the container, or, for a picture, the key under which the
        // repository keeps the prepared sizes.
        const QString path = QString::fromUtf8(containerTaskResult(future));
        if (!path.isEmpty()) {
            qCDebug(lcContainerFileImport) << "handleImportResult" << path;
            emit importFinished(task->id, path);
        } else {
            qCDebug(lcContainerFileImport) << "handleImportResult" << "failed to import file " << task->sourcePath;
            emit importError(task->id);
        }
    }
    processImportTask();
}

// ---- cancellation ----

void ContainerFileService::cancelExportFileFromContainerRequest(qint64 messageId, int partId)
{
    // Finds waiting tasks as well as the running one; canceling a waiting one leaves the worker in
    // front undisturbed.
    const Task task = findContainerTask(queues_[ExportLane], messageId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "cancelExportFileFromContainerRequest" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileExport) << "cancelExportFileFromContainerRequest" << "msgId=" << messageId;
    // The canceled signal goes out at once, without waiting for the worker. If that is still
    // running, the next line but one starts nothing, and the end of the worker moves the lane on.
    removeTask(ExportLane, task);
    emit exportCanceled(task->id, task->chatId);
    processExportTask();
}

void ContainerFileService::cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId)
{
    const Task task = findContainerTask(queues_[ExportByPathLane], taskId, partId);
    if (!task) {
        qCDebug(lcContainerFileExport) << "cancelExportFileFromContainerByPathRequest" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileExport) << "cancelExportFileFromContainerByPathRequest" << "taskId=" << taskId;
    // The same three steps as for an export by message: remove, signal, look for the next task.
    removeTask(ExportByPathLane, task);
    emit exportFileByPathCanceled(taskId);
    processExportByPathTask();
}

void ContainerFileService::cancelImportFileToContainerRequest(qint64 taskId, int partId)
{
    const Task task = findContainerTask(queues_[ImportLane], taskId, partId);
    if (!task) {
        qCDebug(lcContainerFileImport) << "cancelImportFileToContainerRequest" << "Fatal logic error";
        return;
    }
    qCDebug(lcContainerFileImport) << "cancelImportFileToContainerRequest" << "taskId=" << taskId;
    removeTask(ImportLane, task);
    emit importCanceled(taskId);
    processImportTask();
}

void ContainerFileService::cancelAllPendingRequests()
{
    qCDebug(lcContainerFileExport) << "cancelAllPendingRequests" << queues_[ExportLane].size();
    // Loops over copies, because each cancel takes its task out of the queue. Without a stop()
    // before it, a cancel may start the next waiting task, which the loop then cancels in turn.
    for (const Task& task : QList<Task>(queues_[ExportLane]))
        cancelExportFileFromContainerRequest(task->id, task->partId);
    qCDebug(lcContainerFileExport) << "cancelAllPendingRequests" << queues_[ExportByPathLane].size();
    for (const Task& task : QList<Task>(queues_[ExportByPathLane]))
        cancelExportFileFromContainerByPathRequest(task->id, task->partId);
    qCDebug(lcContainerFileImport) << "cancelAllPendingRequests" << queues_[ImportLane].size();
    for (const Task& task : QList<Task>(queues_[ImportLane]))
        cancelImportFileToContainerRequest(task->id, -1);
}

bool ContainerFileService::isOpenableExport(const QString& path)
{
    // Decides by the file on disk: it must be a regular file without an executable bit for this
    // user.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.isExecutable())
        return false;
    // Only the last suffix counts, in lower case: "a.SH" is refused, "a.sh.txt" goes by "txt". A
    // name without a suffix passes.
    return !launcherSuffixes().contains(info.suffix().toLower());
}

// name is the file's own, as its message shows it: the export's copy may
// carry a number that keeps it apart from an earlier one.
void ContainerFileService::openExportedFile(qint64 id, qint64 chatId, const QString& path, const QString& name)
{
    if (!isOpenableExport(path)) {
        qCWarning(lcContainerFileExport) << "openExportedFile" << "refused to open a launcher or script"
                                         << QFileInfo(path).suffix();
        // The last argument tells the two reasons apart: true when the file's kind is refused,
        // false below when no program took it.
        emit exportNotOpened(id, chatId, name, true);
        return;
    }
    // The user clicked it: a desktop without a program for it must say so.
    if (fileOpener_ && !fileOpener_(QUrl::fromLocalFile(path))) {
        qCWarning(lcContainerFileExport) << "openExportedFile" << "no program opened the file";
        emit exportNotOpened(id, chatId, name, false);
    }
}

// ---- workers ----

namespace {

// The stem shortened by whole characters until it and the tail fit in the
// byte limit of a file name.
QString fittedExportFileName(QString stem, const QString& tail, int maxBytes)
{
    // The limit is in UTF-8 bytes and not in characters. With a limit of 255 and the tail
    // "(1).txt", 248 bytes are left, enough for 124 Cyrillic letters of two bytes each.
    const int room = maxBytes - tail.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        stem.chop(1);
        // Never half a character of two code units.
        if (!stem.isEmpty() && stem.at(stem.size() - 1).isHighSurrogate())
            stem.chop(1);
    }
    return stem + tail;
}

}  // namespace

QString ContainerFileService::uniqueTargetPath(const QString& directory, const QString& fileName)
{
    // For example "archive.tar.gz" is numbered as "archive(1).tar.gz", and ".bashrc", whose stem
    // is empty, as "(1).bashrc". In "v1.2 final report.pdf" the part after the first dot may be
    // over the limit, and then ".pdf" alone is kept.
    const QFileInfo named(fileName);
    // Numbers go before the first dot, unless what follows it is long: then
    // before the last one, or at the end when that part is long too.
    QString suffix = named.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + named.completeSuffix();
    if (suffix.toUtf8().size() > kMaxKeptSuffixBytes)
        suffix = named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
    if (suffix.toUtf8().size() > kMaxKeptSuffixBytes)
        suffix.clear();
    const QString stem = fileName.left(fileName.size() - suffix.size());
    const auto taken = [](const QString& path) {
        // exists() follows links and is false for a broken one, whose name is taken all the same.
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    const QDir target(directory);
    // The plain name is tried first; numbers begin at 1 only when it is taken. Both forms are
    // shortened to fit, so a number costs a long stem a few more characters.
    const QString first = target.absoluteFilePath(fittedExportFileName(stem, suffix, kMaxFileNameBytes));
    if (!taken(first))
        return first;
    // The search is bounded; with the last number taken too, the empty path makes exportWorker()
    // give up.
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        const QString candidate =
            target.absoluteFilePath(fittedExportFileName(stem, QStringLiteral("(%1)").arg(n) + suffix, kMaxFileNameBytes));
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

// Settles the target first, then opens the container's file, then copies to a local file or to
// memory. The local file is created just before the copy, so an earlier failure leaves no file
// behind. After that point a failure or a cancel has to close the container's file and remove the
// partial copy.
void ContainerFileService::exportWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                        const QString& containerFilePath, const QString& directory,
                                        const QString& fileName, bool privateDirectory, qint64 maxMemoryBytes)
{
    future.setProgressRange(0, 100);
    future.setProgressValue(0);

    QString target;
    if (!directory.isEmpty()) {
        if (privateDirectory) {
            // Checked again for each export, as the directory may have been removed or changed
            // since the last one.
            if (!preparePrivateExportDirectory(directory)) {
                qCWarning(lcContainerFileExport) << "exportWorker" << "export directory is not private" << directory;
                return reportFailure(future);
            }
        } else if (!QDir(directory).exists()) {
            // The result is not looked at: if the directory could not be made, opening the target
            // below fails and is reported there.
            QDir(directory).mkpath(QStringLiteral("."));
        }
        const QString name = fileName.isEmpty() ? QFileInfo(containerFilePath).fileName() : fileName;
        if (!isSafeExportName(name)) {
            qCWarning(lcContainerFileExport) << "exportWorker" << "refused file name" << name;
            return reportFailure(future);
        }
        // The check above sees the name as it came; escaping follows, and the free name is sought
        // for the escaped form, which is the one on disk.
        target = uniqueTargetPath(directory, IoUtils().escapeFileName(name));
        if (target.isEmpty()) {
            qCWarning(lcContainerFileExport) << "exportWorker" << "every numbered name is taken" << name;
            return reportFailure(future);
        }
    }

    // The manager is null when the service has no core or the core had none to give when the task
    // started.
    if (!files) {
        qCWarning(lcContainerFileExport) << "exportWorker" << "fileManager is nullptr";
        return reportFailure(future);
    }
    if (!files->fileExist(containerFilePath)) {
        qCDebug(lcContainerFileExport) << "exportWorker" << containerFilePath << "not present in container";
        return reportFailure(future);
    }
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files->openFile(containerFilePath);
    if (!file) {
        qCDebug(lcContainerFileExport) << "exportWorker" << containerFilePath << "is nullptr";
        return reportFailure(future);
    }
    // The last look before the container's file is opened, when there is nothing to close yet.
    if (future.isCanceled())
        return future.reportCanceled();
    if (file->open(CoreApi::FileOpenMode::Read) != FileOpStatus::Ok) {
        qCDebug(lcContainerFileExport) << "exportWorker" << "failed to open container file" << containerFilePath;
        return reportFailure(future);
    }
    const qint64 size = file->size().value;
    qint64 count = 0;
    bool failed = false;

    if (!target.isEmpty()) {
        QFile local(target);
        // NewOnly makes the open fail if the name was taken after uniqueTargetPath() looked, so
        // another file is not overwritten.
        if (!local.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            qCDebug(lcContainerFileExport) << "exportWorker" << "failed to open system tmp file" << target;
            file->close();
            return reportFailure(future);
        }
        // Set on the empty file, before the first chunk goes into it.
        if (privateDirectory)
            local.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        while (!file->atEnd()) {
            if (future.isCanceled())
                break;
            const CoreApi::FileByteArrayResult chunk = file->read(kChunkSize);
            // An empty chunk before the end would leave the loop without progress, so it counts as
            // a failed read.
            if (chunk.status != 0 || chunk.value.isEmpty()) {
                qCDebug(lcContainerFileExport) << "exportWorker" << "failed to read";
                failed = true;
                break;
            }
            // A short write, as on a full disk, fails the export instead of leaving a gap in the
            // file.
            if (local.write(chunk.value) != chunk.value.size()) {
                qCWarning(lcContainerFileExport) << "exportWorker" << "failed to write" << local.errorString();
                failed = true;
                break;
            }
            count += chunk.value.size();
            future.setProgressValue(truncatedPercent(count, size));
        }
        file->close();
        // QFile buffers what it is given, so a full disk may show only here; without this check a
        // cut-off file would pass as exported.
        if (!local.flush())
            failed = true;
        local.close();
        // Looked at before the failure, so a canceled export that also failed is not reported as
        // an error. Both ways remove the partial file.
        if (future.isCanceled()) {
            local.remove();
            return future.reportCanceled();
        }
        if (failed) {
            local.remove();
            return reportFailure(future);
        }
        // The handlers turn the bytes back with fromUtf8(), so the path has to be reported as
        // UTF-8.
        future.reportResult(target.toUtf8());
        // A cancel since the look above drops the result: nobody is told
        // of the file, so it goes.
        if (future.isCanceled() && future.resultCount() == 0)
            QFile::remove(target);
        return;
    }

    // Refused by the size the container states, before any memory is reserved.
    if (size > maxMemoryBytes) {
        qCWarning(lcContainerFileExport) << "exportWorker" << "too large for memory" << size;
        file->close();
        return reportFailure(future);
    }
    QByteArray bytes;
    // Reserved in one go, so that appending the chunks does not copy what is already held.
    bytes.reserve(int(size));
    // The file's own size bounds what is held, whatever a read hands out.
    while (!file->atEnd() && bytes.size() < size) {
        if (future.isCanceled())
            break;
        // Asks for no more than is missing: if a chunk were 40 bytes, a file of 100 would be read
        // as 40, 40 and 20.
        const CoreApi::FileByteArrayResult chunk = file->read(int(qMin<qint64>(kChunkSize, size - bytes.size())));
        if (chunk.status != 0 || chunk.value.isEmpty()) {
            qCDebug(lcContainerFileExport) << "exportWorker" << "failed to read";
            failed = true;
            break;
        }
        // Cuts off what a read returned beyond the request, so bytes does not grow past size.
        bytes.append(chunk.value.left(int(size - bytes.size())));
        future.setProgressValue(truncatedPercent(bytes.size(), size));
    }
    file->close();
    // As for a file, the cancel is looked at before the failure; the partial bytes are simply
    // dropped.
    if (future.isCanceled())
        return future.reportCanceled();
    if (failed)
        return reportFailure(future);
    future.reportResult(bytes);
}

// Up to openWithUniqueName() a failure leaves nothing in the container. From then on the new file
// exists, and a failed or canceled copy has to remove it.
void ContainerFileService::importFileWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                            const QString& systemFilePath, const QString& containerDirectory,
                                            qint64 fileOwnerId)
{
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!files) {
        qCWarning(lcContainerFileImport) << "importFileWorker" << "fileManager is nullptr";
        return reportFailure(future);
    }
    const QString name = QFileInfo(systemFilePath).fileName();
    if (!isSafeImportName(name)) {
        qCWarning(lcContainerFileImport) << "importFileWorker" << "refused file name" << name;
        return reportFailure(future);
    }
    // Only a suggestion: the file may be created under another name if this one is taken.
    const QString suggested = joinContainerPath(containerDirectory, name);
    if (future.isCanceled())
        return future.reportCanceled();
    QFile local(systemFilePath);
    if (!local.exists()) {
        qCDebug(lcContainerFileImport) << "importFileWorker" << systemFilePath << "not found";
        return reportFailure(future);
    }
    if (!local.open(QIODevice::ReadOnly)) {
        qCDebug(lcContainerFileImport) << "importFileWorker" << "failed to open system file" << systemFilePath;
        return reportFailure(future);
    }
    qCDebug(lcContainerFileImport) << "importFileWorker" << "suggested container file path" << suggested;
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files->openFile(suggested);
    if (!file) {
        qCDebug(lcContainerFileImport) << "importFileWorker" << suggested << "is nullptr";
        return reportFailure(future);
    }
    // The type travels with the file: the chat's file tabs select by it, and
    // the message that sends the file tells the receivers.
    file->setFileType(importedFileType(name));
    // Opens under a name of its own, so an import does not overwrite a file already in the
    // container.
    if (file->openWithUniqueName() != FileOpStatus::Ok) {
        qCDebug(lcContainerFileImport) << "importFileWorker" << suggested << "failed to open";
        return reportFailure(future);
    }
    // Read back after the open, when the final name is settled. The removal, the thumbnail and the
    // result all use this path and not the suggested one.
    const QString containerPath = file->filePath();
    const qint64 size = local.size();
    qint64 count = 0;
    bool failed = false;
    // An empty local file skips the loop and is still a successful import: its path is reported,
    // with no progress beyond 0.
    while (!local.atEnd()) {
        if (future.isCanceled())
            break;
        const QByteArray chunk = local.read(kChunkSize);
        // The loop has just seen that the end is not reached, so nothing read means an error.
        if (chunk.isEmpty()) {
            qCWarning(lcContainerFileImport) << "importFileWorker" << "failed to read" << local.errorString();
            failed = true;
            break;
        }
        if (file->write(chunk) != FileOpStatus::Ok) {
            qCDebug(lcContainerFileImport) << "importFileWorker" << "failed to write";
            failed = true;
            break;
        }
        count += chunk.size();
        future.setProgressValue(truncatedPercent(count, size));
    }
    // Done on the failed and canceled paths too, so that the file is closed before it is removed.
    file->setSourceId(fileOwnerId);
    file->close();
    local.close();
    if (failed) {
        files->removeFile(containerPath);
        return reportFailure(future);
    }
    // A cancel inside the loop leaves failed false and ends up here; one that comes after the last
    // chunk is caught here as well.
    if (future.isCanceled()) {
        files->removeFile(containerPath);
        return future.reportCanceled();
    }
    // Made from the local file once the copy is complete. It returns nothing: a picture without a
    // thumbnail is still imported.
    makeThumbnailFromFile(files, systemFilePath, containerPath);
    future.reportResult(containerPath.toUtf8());
}

// Follows the same course as importFileWorker(), with the bytes in memory as the source and the
// name that came with them.
void ContainerFileService::importBytesWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                             const QByteArray& data, const QString& fileName,
                                             const QString& containerDirectory, qint64 fileOwnerId)
{
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!files) {
        qCWarning(lcContainerFileImport) << "importBytesWorker" << "fileManager is nullptr";
        return reportFailure(future);
    }
    // The name is tested whole, so "a/b.png" is refused here and not shortened to "b.png".
    if (!isSafeImportName(fileName)) {
        qCWarning(lcContainerFileImport) << "importBytesWorker" << "refused file name" << fileName;
        return reportFailure(future);
    }
    const QString suggested = joinContainerPath(containerDirectory, fileName);
    if (future.isCanceled())
        return future.reportCanceled();
    qCDebug(lcContainerFileImport) << "importBytesWorker" << "suggested container file path" << suggested;
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files->openFile(suggested);
    if (!file) {
        qCDebug(lcContainerFileImport) << "importBytesWorker" << suggested << "is nullptr";
        return reportFailure(future);
    }
    file->setFileType(importedFileType(fileName));
    if (file->openWithUniqueName() != FileOpStatus::Ok) {
        qCDebug(lcContainerFileImport) << "importBytesWorker" << suggested << "failed to open";
        return reportFailure(future);
    }
    const QString containerPath = file->filePath();
    // The chunk loop does not look for a cancel; a canceled import writes its bytes to the end and
    // is undone further down.
    const bool written = writeContainerChunks(*file, data, &future);
    file->setSourceId(fileOwnerId);
    file->close();
    // Removes the file after it was closed, so a part of the data does not stay behind as a whole
    // file.
    if (!written) {
        files->removeFile(containerPath);
        return reportFailure(future);
    }
    // The suffix decides twice: whether a thumbnail is tried at all, and in which format
    // makeThumbnail() saves it. The size limit keeps large data from being decoded just for that.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (data.size() <= kMaxThumbnailSourceBytes && supportedImageFormats().contains(suffix))
        makeThumbnail(files, decodeImageData(data), suffix, containerPath);
    // The one look after the write, placed behind the thumbnail so that a cancel during the
    // decoding counts too.
    if (future.isCanceled()) {
        files->removeFile(containerPath);
        return future.reportCanceled();
    }
    future.reportResult(containerPath.toUtf8());
}

// Decodes the picture once, asks the chats manager which sizes the chat needs, saves a copy for
// each and stores the list in the repository. What it reports is the repository's key and not a
// container path. The picture's own bytes are not saved as they came, only the copies.
void ContainerFileService::importImage(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                       const ChatsManager& chats, const ImageImport& task)
{
    future.setProgressRange(0, 100);
    future.setProgressValue(0);
    if (!chats) {
        qCWarning(lcContainerFileImport) << "importImage" << "chatsManager is a nullptr";
        return reportFailure(future);
    }
    if (!files) {
        qCWarning(lcContainerFileImport) << "importImage" << "fileManager is a nullptr";
        return reportFailure(future);
    }
    if (!isSafeImportName(task.fileName)) {
        qCWarning(lcContainerFileImport) << "importImage" << "refused file name" << task.fileName;
        return reportFailure(future);
    }
    // Data wins over the path, and both ways end in a null image when the picture cannot be
    // decoded or is over the limits.
    const QImage image = task.data.isEmpty() ? readCappedImageFile(task.sourcePath) : decodeImageData(task.data);
    if (image.isNull()) {
        qCWarning(lcContainerFileImport) << "importImage" << "not an image, or too large" << task.fileName;
        return reportFailure(future);
    }
    // The encoded size, as the file or the bytes came, not the memory the decoded picture takes.
    const qint64 size = task.data.isEmpty() ? QFileInfo(task.sourcePath).size() : task.data.size();
    const bool hasAlpha = image.hasAlphaChannel();
    QList<CoreApi::ResizeInfoForSend> resizes;
    // Runs on the manager's thread while this worker waits, which is why capturing by reference
    // holds. The manager's thread must not wait for this worker in turn, or both would stand
    // still.
    const bool asked = invokeBlockingQueued(chats.get(), [&] {
        resizes = chats->getNeededImageResizes(task.chatId, task.fileName, CoreApi::SendImageFormat(hasAlpha ? 1 : 2),
                                               hasAlpha, image.width(), image.height(), size,
                                               static_cast<signed char>(image.depth()));
    });
    if (!asked) {
        qCWarning(lcContainerFileImport) << "importImage" << "chatsManager is gone";
        return reportFailure(future);
    }

    // The paths written so far. If the third of three copies fails, fail() removes the first two,
    // and saveData() has already removed a partly written third.
    QStringList saved;
    const auto fail = [&] {
        for (const QString& path : saved)
            files->removeFile(path);
        reportFailure(future);
    };
    for (const CoreApi::ResizeInfoForSend& resize : resizes) {
        qWarning() << "importImage" << resize.path << resize.width << resize.height;
        // The sizes come from outside this worker and decide how much memory the scaled picture
        // takes, so they are held to the side cap before anything is allocated.
        if (resize.width <= 0 || resize.height <= 0 || resize.width > kMaxDecodedImageSide
            || resize.height > kMaxDecodedImageSide)
            return fail();
        // Scales to exactly the size asked for: the proportions are the chats manager's decision,
        // so the ratio is not corrected here.
        const QImage scaled =
            image.scaled(resize.width, resize.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // PNG can keep transparency and JPEG cannot, so a noAlpha of 0 gives a png and 1 a jpg.
        const char* format = resize.noAlpha == 0 ? "png" : resize.noAlpha == 1 ? "jpg" : nullptr;
        const QByteArray bytes = encodeContainerImage(scaled, format, resize.quality);
        if (bytes.isEmpty() || !saveData(files, bytes, resize.path, task.fileOwnerId))
            return fail();
        // Noted only after the save succeeded, so fail() removes files this import wrote and no
        // others.
        saved << resize.path;
    }
    // Looked up after the copies are written; without a repository nobody could find them by key,
    // so they are removed again.
    const auto repository = ServiceRegistry::instance().get<IFileRepository>();
    if (!repository)
        return fail();
    PreparedImage prepared;
    prepared.fileName = task.fileName;
    prepared.resizes = resizes;
    // The future carries just a byte array, so the list of sizes stays in the repository and the
    // key stands for it.
    const QString key = repository->storePreparedImage(prepared);
    future.setProgressValue(100);
    future.reportResult(key.toUtf8());
}

bool ContainerFileService::saveData(const FilesManager& files, const QByteArray& data,
                                    const QString& containerFilePath, qint64 fileOwnerId)
{
    qCDebug(lcContainerFileImport) << "saveData" << "save file" << containerFilePath;
    // Writes to exactly the path given instead of a unique name, because the chats manager chose
    // it and the prepared picture refers to it.
    const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files ? files->openFile(containerFilePath) : nullptr;
    if (!file) {
        qCWarning(lcContainerFileImport) << "saveData" << "Unable to get a file descriptor for path"
                                         << containerFilePath;
        return false;
    }
    // A picture's resized copies are pictures to the chat's file tabs, typed
    // by what they hold: the name may keep a suffix of another format.
    const QMimeType type = QMimeDatabase().mimeTypeForData(data);
    // Content that is not recognised leaves the type unset rather than calling it plain binary.
    if (!type.isDefault())
        file->setFileType(type.name());
    if (file->open(CoreApi::FileOpenMode::Write) != FileOpStatus::Ok) {
        qCDebug(lcContainerFileImport) << "saveData" << containerFilePath << "failed to open";
        return false;
    }
    // No progress is passed on: the copy is one of several, and importImage() sets 100 when they
    // are all done.
    const bool written = writeContainerChunks(*file, data, nullptr);
    file->setSourceId(fileOwnerId);
    file->close();
    // The file is closed by now, so a partial one can be removed; the caller notes only paths for
    // which this returns true.
    if (!written)
        files->removeFile(containerFilePath);
    return written;
}

void ContainerFileService::makeThumbnail(const FilesManager& files, const QImage& image, const QString& suffix,
                                         const QString& containerFilePath)
{
    // A picture that could not be decoded arrives here as a null image and just gets no thumbnail.
    if (image.isNull() || !files)
        return;
    QImage thumbnail = image;
    // Only scales down, and keeps the proportions: with a side of 200, 800 by 400 becomes 200 by
    // 100, while 100 by 50 stays as it is.
    if (image.width() > kThumbnailSide || image.height() > kThumbnailSide)
        thumbnail = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QPair<QString, int> format = imageSaveFormat(suffix);
    // The pointer from constData() lasts only to the end of this statement, because the Latin-1
    // copy is a temporary; kept in a variable it would dangle.
    const QByteArray bytes = encodeContainerImage(thumbnail, format.first.toLatin1().constData(), format.second);
    if (!bytes.isEmpty())
        files->setThumbnail(containerFilePath, bytes);
}

void ContainerFileService::makeThumbnailFromFile(const FilesManager& files, const QString& systemFilePath,
                                                 const QString& containerFilePath)
{
    const QFileInfo info(systemFilePath);
    const QString suffix = info.suffix().toLower();
    // The suffix is tested before the file is read, so an import that is not a picture costs no
    // decoding.
    if (!info.isFile() || !info.isReadable() || !supportedImageFormats().contains(suffix))
        return;
    // Reads the local file a second time, after the copy, and under the same size limits as a
    // picture import.
    makeThumbnail(files, readCappedImageFile(systemFilePath), suffix, containerFilePath);
}
