#pragma once

#include "core/controllers/uifacing/filesgeneratedinterface.h"

#include <QHash>

#include <memory>
#include <mutex>

class FileForwarderInterface;
class QThread;

namespace CoreApi {

class FileSystemInterface;

// The files controller over the container's file system. A relative name
// resolves inside the current directory only: one that leaves it is refused
// as an empty name is. openFile, fileExist, removeFile and setThumbnail serve
// any thread (the container's work runs on its thread); everything else runs
// on the controller's thread, which is the container's.
class FilesController : public FilesGeneratedInterface
{
    Q_OBJECT

public:
    FilesController(const std::shared_ptr<QThread>& thread, std::shared_ptr<FileSystemInterface> fileSystem,
                    std::shared_ptr<FileForwarderInterface> messagesModel);

    std::shared_ptr<FileGeneratedInterface> openFile(const QString& path) override;
    bool setCurrentDirectory(const QString& path) override;
    QString currentDirectory() override;
    QList<FileInfo> currentDirectoryFileInfos(bool showHidden) override;

public slots:
    bool createDirectory(const QString& dirName) override;
    bool removeDirectory(const QString& dirName, bool force) override;
    bool removeFile(const QString& fileName) override;
    bool fileExist(const QString& fileName) override;
    bool pathExist(const QString& dirPath) override;
    bool moveFile(const QString& sourceFile, const QString& targetFile) override;
    bool moveDirectory(const QString& sourceDir, const QString& targetDir) override;
    CoreApi::FileInt64Result getFileSize(const QString& fileName) override;
    CoreApi::FileStringResult getFileType(const QString& fileName) override;
    QByteArray getThumbnail(const QString& filePath) override;
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override;
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override;
    CoreApi::Int64ListResult getFilesIdsList(const QString& path, const QString& filter,
                                             CoreApi::FileListSelectType selectType,
                                             CoreApi::FileListSortType sortType) override;
    CoreApi::FileInfo getFileInfoById(qlonglong id) override;
    QByteArray getThumbnailById(qlonglong id) override;
    CoreApi::MessageForwardResult forwardFile(qlonglong fileId, qlonglong toChatId) override;
    QList<CoreApi::MessageForwardResult> forwardFiles(const QList<qint64>& filesIds,
                                                      const QList<qint64>& toChatIds) override;
    qlonglong getFileListSize(const QString& path, const QString& filter,
                              CoreApi::FileListSelectType selectType) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCallbackFileSystemChanged(QString path);
    void onCallbackFileAdded(QString dir, QString fileName);
    void onCallbackFileRemoved(QString dir, QString fileName);
    void onCallbackFileChanged(QString dir, QString fileName);
    void onCallbackDirectoryAdded(QString dir, QString newDirName);
    void onCallbackDirectoryRemoved(QString dir, QString dirName);

private:
    // The container path of a name: absolute names unchanged, relative ones
    // after the current directory. False for an empty name and for one that
    // leaves the current directory.
    bool resolve(const QString& name, QString& path);
    void setDirectory(const QString& directory);
    // Whether a file passes the listing's filter and selection.
    bool listingKeeps(const FileInfo& info) const;
    void sortListing(QList<qint64>& ids) const;

    std::shared_ptr<FileSystemInterface> fileSystem_;
    std::shared_ptr<FileForwarderInterface> messagesModel_;
    // Read from any thread, written on the controller's.
    std::mutex directoryMutex_;
    QString currentDirectory_ = QStringLiteral("/");
    QString listFilter_;
    FileListSelectType listSelectType_ = FileListSelectType::All;
    FileListSortType listSortType_ = FileListSortType::Name;
    QHash<qint64, FileInfo> filesById_;
    QHash<QString, qint64> fileIdsByName_;
    qint64 listTotalSize_ = 0;
};

}  // namespace CoreApi
