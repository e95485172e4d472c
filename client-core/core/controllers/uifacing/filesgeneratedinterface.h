/*
 * Declares the calls and signals by which files are managed by path or through a listing.
 * getFilesIdsList answers with ids, which the calls for records, thumbnails and forwarding then
 * take, and the signals report later changes by the same ids. Operations by path need no listing.
 * The methods ahead of the slots are reached by direct C++ calls only, the slots also through Qt's
 * meta-object system.
 */
#pragma once

#include "core/components/corecomponent.h"
#include "core/controllers/uifacing/filelistselecttype.h"
#include "core/controllers/uifacing/filelistsorttype.h"
#include "core/controllers/uifacing/int64listresult.h"
#include "core/controllers/uifacing/messageforwardresult.h"
#include "core/cryptocontainer/fileinfo.h"
#include "core/cryptocontainer/fileint64result.h"
#include "core/cryptocontainer/filestringresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace CoreApi {

// A declaration is enough, as the type appears here only inside a shared pointer.
class FileGeneratedInterface;

// The desktop's file manager over the container's file system: paths against
// a current directory, and one listing of that directory kept up to date.
class FilesGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    virtual std::shared_ptr<FileGeneratedInterface> openFile(const QString& path) = 0;
    // Takes the full path of an existing directory; on false the former one stays.
    virtual bool setCurrentDirectory(const QString& path) = 0;
    virtual QString currentDirectory() = 0;
    virtual QList<FileInfo> currentDirectoryFileInfos(bool showHidden) = 0;

public slots:
    virtual bool createDirectory(const QString& dirName) = 0;
    virtual bool removeDirectory(const QString& dirName, bool force) = 0;
    virtual bool removeFile(const QString& fileName) = 0;
    virtual bool fileExist(const QString& fileName) = 0;
    virtual bool pathExist(const QString& dirPath) = 0;
    virtual bool moveFile(const QString& sourceFile, const QString& targetFile) = 0;
    virtual bool moveDirectory(const QString& sourceDir, const QString& targetDir) = 0;
    // The result type is qualified even inside its namespace because Qt records it as written and
    // looks it up by that name.
    virtual CoreApi::FileInt64Result getFileSize(const QString& fileName) = 0;
    virtual CoreApi::FileStringResult getFileType(const QString& fileName) = 0;
    virtual QByteArray getThumbnail(const QString& filePath) = 0;
    virtual bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) = 0;
    virtual bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) = 0;
    // Replaces the former listing and makes the path the current directory.
    virtual CoreApi::Int64ListResult getFilesIdsList(const QString& path, const QString& filter,
                                                     CoreApi::FileListSelectType selectType,
                                                     CoreApi::FileListSortType sortType) = 0;
    virtual CoreApi::FileInfo getFileInfoById(qlonglong id) = 0;
    virtual QByteArray getThumbnailById(qlonglong id) = 0;
    virtual CoreApi::MessageForwardResult forwardFile(qlonglong fileId, qlonglong toChatId) = 0;
    virtual QList<CoreApi::MessageForwardResult> forwardFiles(const QList<qint64>& filesIds,
                                                              const QList<qint64>& toChatIds) = 0;
    // The total in bytes of the files kept, or -1 for a missing directory.
    virtual qlonglong getFileListSize(const QString& path, const QString& filter,
                                      CoreApi::FileListSelectType selectType) = 0;

signals:
    void callbackFileListChanged(QString path);
    // Sent while the id can still be looked up; afterwards its record is gone.
    void callbackFileWithIdRemoved(qlonglong id);
    // Sent only for a file that passes the listing's filter and selection.
    void callbackFileWithIdInserted(qlonglong id);
    void callbackFileWithIdChanged(qlonglong id, bool dataThatUsedInSortHasChanged);
};

}  // namespace CoreApi
