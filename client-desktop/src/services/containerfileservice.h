#pragma once

#include "services/icontainerfileservice.h"

#include <QByteArray>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class CoreService;

namespace CoreApi {
class ChatsGeneratedInterface;
class FilesGeneratedInterface;
}  // namespace CoreApi

// Copies files between the encrypted container and the disk or memory on
// Qt's global thread pool. Three first-in first-out queues (message exports,
// exports by path, imports), each running only its first task, so at most one
// worker per queue. A task's worker reports through the task's future; its
// watcher turns that into the interface's signals on the GUI thread.
//
// Names that come with a task never leave their directory: a name with a
// path step ("..") is refused, and an export's name is escaped so that it is
// one file name. Local files are created new, never over an existing one.
class ContainerFileService : public IContainerFileService
{
    Q_OBJECT

public:
    // The payload of one container block: at most this much per read and write.
    static constexpr int kChunkSize = 129440;
    static constexpr int kThumbnailSide = 144;
    // Byte imports larger than this get no thumbnail.
    static constexpr qint64 kMaxThumbnailSourceBytes = 20971520;
    // The largest file an export into memory takes.
    static constexpr qint64 kMaxMemoryExportBytes = qint64(1) << 30;
    // The largest picture file an image export takes into memory.
    static constexpr qint64 kMaxImageMemoryExportBytes = qint64(64) * 1024 * 1024;
    // Numbered names tried beside a taken one: (1) to (98).
    static constexpr int kMaxNameNumber = 98;
    // The longest file name the file systems take, in bytes of its UTF-8
    // form; a longer one is shortened before its suffix.
    static constexpr int kMaxFileNameBytes = 255;
    // A suffix longer than this is part of the name, shortened with it.
    static constexpr int kMaxKeptSuffixBytes = 32;

    struct TransferContainerTask
    {
        ~TransferContainerTask();

        bool started = false;
        qint64 id = 0;
        qint64 chatId = 0;
        qint64 fileOwnerId = 0;
        int partId = -1;
        QString sourcePath;
        QString targetDirectory;
        QByteArray data;
        QString fileName;
        bool openAfterExport = false;
        bool importAsImage = false;
        // Its worker's result names the file it wrote (an export to a folder).
        bool writesFile = false;
        qint64 maxMemoryBytes = kMaxMemoryExportBytes;
        QFutureWatcher<QByteArray> watcher;
    };
    using Task = QSharedPointer<TransferContainerTask>;

    // What an image import reads of its task: copies, so that the worker
    // shares nothing with the queues.
    struct ImageImport
    {
        qint64 chatId = 0;
        QString fileName;
        QByteArray data;
        QString sourcePath;
        qint64 fileOwnerId = 0;
    };

    using FilesManager = std::shared_ptr<CoreApi::FilesGeneratedInterface>;
    using ChatsManager = std::shared_ptr<CoreApi::ChatsGeneratedInterface>;
    // Opens an exported file with the desktop's default application.
    using FileOpener = std::function<bool(const QUrl&)>;

    explicit ContainerFileService(QObject* parent = nullptr);
    // The core's managers come from the core service, on the GUI thread, when
    // a worker starts.
    ContainerFileService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    ~ContainerFileService() override;

    // The user's own directory of exports that are opened: created 0700,
    // emptied at stop().
    QString exportDirectory() const { return exportDirectory_; }
    void setExportDirectory(const QString& directory) { exportDirectory_ = directory; }
    void setFileOpener(FileOpener opener) { fileOpener_ = std::move(opener); }
    // Blocks until no worker of the service runs, at most timeoutMs; true
    // when none runs.
    bool waitForWorkers(int timeoutMs);

    bool hasExportTask(qint64 messageId, int partId = -1) override;
    void exportFileAndOpen(qint64 messageId, qint64 chatId, const QString& containerFilePath) override;
    void exportFileToDirectory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                               const QString& systemDirectory, const QString& fileName) override;
    qint64 exportFilePartToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                                  int partId) override;
    void cancelExportFileFromContainerRequest(qint64 messageId, int partId = -1) override;
    qint64 exportFileByPath(const QString& containerFilePath) override;
    qint64 exportFileByPath(const QString& containerFilePath, const QString& systemDirectory,
                            const QString& fileName, bool openAfterExport) override;
    void cancelExportFileFromContainerByPathRequest(qint64 taskId, int partId = -1) override;
    void cancelAllPendingRequests() override;
    bool hasImportTask(qint64 taskId) override;
    qint64 importFile(const ImportFileSource& source, const ImportFileDestination& destination, qint64 fileOwnerId,
                      bool importAsImage) override;
    qint64 exportFileToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath) override;
    qint64 exportImageToMemory(qint64 messageId, qint64 chatId, const QString& containerFilePath,
                               int partId) override;
    void cancelImportFileToContainerRequest(qint64 taskId, int partId = -1) override;

    // The workers. Each reports exactly one result (empty for a failure) or
    // its cancellation. privateDirectory: the directory must be the user's
    // own (0700) and the file is made readable by the user only.
    static void exportWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                             const QString& containerFilePath, const QString& directory, const QString& fileName,
                             bool privateDirectory = false, qint64 maxMemoryBytes = kMaxMemoryExportBytes);
    static void importFileWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                 const QString& systemFilePath, const QString& containerDirectory, qint64 fileOwnerId);
    static void importBytesWorker(QFutureInterface<QByteArray>& future, const FilesManager& files,
                                  const QByteArray& data, const QString& fileName, const QString& containerDirectory,
                                  qint64 fileOwnerId);
    // Never tests the cancel flag; a cancelled future drops its result.
    static void importImage(QFutureInterface<QByteArray>& future, const FilesManager& files,
                            const ChatsManager& chats, const ImageImport& task);
    static bool saveData(const FilesManager& files, const QByteArray& data, const QString& containerFilePath,
                         qint64 fileOwnerId);
    static void makeThumbnail(const FilesManager& files, const QImage& image, const QString& suffix,
                              const QString& containerFilePath);
    static void makeThumbnailFromFile(const FilesManager& files, const QString& systemFilePath,
                                      const QString& containerFilePath);
    // The path in directory that an export of fileName writes: the name, else
    // the first free of name(1) ... name(98) (numbered before the first dot);
    // empty when all are taken.
    static QString uniqueTargetPath(const QString& directory, const QString& fileName);
    // Launchers and scripts are never opened.
    static bool isOpenableExport(const QString& path);

public slots:
    void start() override;
    void stop() override;

private slots:
    void onExportStarted(qint64 messageId, int partId = -1);
    void onExportProgressRangeChanged(int minimum, int maximum, qint64 messageId, int partId = -1);
    void onExportProgressValueChanged(int progressValue, qint64 messageId, int partId = -1);
    void onExportCanceled(qint64 messageId, int partId = -1);
    void handleExportResult(qint64 messageId, int partId = -1);
    void onExportFileByPathStarted();
    void onExportFileByPathProgressRangeChanged(int minimum, int maximum);
    void onExportFileByPathProgressValueChanged(int progressValue);
    void onExportFileByPathCanceled();
    void handleExportFileByPathResult();
    void onImportStarted();
    void onImportProgressRangeChanged(int minimum, int maximum);
    void onImportProgressValueChanged(int progressValue);
    void onImportCanceled();
    void handleImportResult();

private:
    enum Lane { ExportLane = 0, ExportByPathLane = 1, ImportLane = 2, LaneCount = 3 };

    bool isAcceptableExportTask(qint64 messageId, int partId, const QString& containerFilePath);
    bool isAcceptableImportTask(const QString& systemFilePath);
    void queueExportTask(qint64 messageId, qint64 chatId, const QString& containerFilePath, int partId,
                         const QString& directory, const QString& fileName, bool openAfterExport,
                         qint64 maxMemoryBytes = kMaxMemoryExportBytes);
    void addExportTask(Task task);
    void addExportFileByPathTask(Task task);
    void addImportTask(Task task);
    void processExportTask();
    void processExportByPathTask();
    void processImportTask();
    void processLane(Lane lane);
    bool laneBusy(Lane lane) const;
    void startWorker(Lane lane, const Task& task);
    // Takes the task out of its queue; a running worker is cancelled and its
    // queue waits for it to end before the next one starts.
    void removeTask(Lane lane, const Task& task);
    void openExportedFile(qint64 id, qint64 chatId, const QString& path, const QString& name);
    void emptyExportDirectory();

    std::shared_ptr<CoreService> coreService_;
    bool stopped_ = true;
    QString exportDirectory_;
    const QString importDirectory_;
    QList<Task> queues_[LaneCount];
    // The worker of a cancelled running task, until it ends.
    QFutureWatcher<QByteArray> draining_[LaneCount];
    FileOpener fileOpener_;
};
