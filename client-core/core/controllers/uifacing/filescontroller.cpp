/*
 * Carries out the desktop's file operations on the container's file system and keeps one listing
 * of the current directory up to date. Names given to the file operations pass through resolve,
 * which turns them into container paths or refuses them. getFilesIdsList sets the directory,
 * filter, selection, record maps and total; the file system's signals, connected in doInitialize,
 * then adjust the maps and the total and are passed on by id. Calls that take an id find only what
 * this listing holds, so a listing has to come first.
 */
#include "core/controllers/uifacing/filescontroller.h"

#include "core/api/messages/records/messagetypeidentifiers.h"
#include "core/components/postfunc.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/fileopstatus.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/models/fileforwarderinterface.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

namespace CoreApi {

namespace {

Q_LOGGING_CATEGORY(lcFilesController, "c.files.ctrl")

constexpr int kFilesControllerRefusedPath = static_cast<int>(FileOpStatus::Failed);

// Images and Media test the start of the type, so image/png and video/mp4 pass whatever their
// subtype, while Voice wants the message type exactly.
bool filesControllerSelectionKeeps(FileListSelectType selectType, const QString& fileType)
{
    switch (selectType) {
    case FileListSelectType::Images:
        // A received picture's file carries the type of its message.
        return fileType.startsWith(QLatin1String("image/")) || fileType == QLatin1String(ApiV2::kImageMessageType);
    case FileListSelectType::Voice:
        return fileType == QLatin1String(ApiV2::kVoiceMessageType);
    case FileListSelectType::Media:
        return fileType.startsWith(QLatin1String("audio/")) || fileType.startsWith(QLatin1String("video/"));
    default:
        return true;
    }
}

// A file still being written has the size -1 until its writer closes it: it
// adds nothing to a total, which would otherwise shrink or even read as the
// -1 of a missing directory.
qint64 filesControllerCountedSize(const FileInfo& info)
{
    return std::max<qint64>(info.fileSize, 0);
}

// What work answers when run on the file system's thread (at once when that is
// the caller's); the fallback when it could not run there.
template <typename Result, typename Work>
Result filesControllerOnFileSystem(FileSystemInterface& fileSystem, Result fallback, Work work)
{
    // The fallback stays in place unless the work runs and overwrites it.
    Result result = std::move(fallback);
    // The lambda refers to locals of this frame, which holds only because the call waits for it; a
    // plain post would leave the references dangling.
    postFuncAndWait(
        &fileSystem, [&fileSystem, &result, &work] { result = work(fileSystem); }, "FilesController");
    return result;
}

}  // namespace

FilesController::FilesController(const std::shared_ptr<QThread>& thread, std::shared_ptr<FileSystemInterface> fileSystem,
                                 std::shared_ptr<FileForwarderInterface> messagesModel)
    : FilesGeneratedInterface(true)
    , fileSystem_(std::move(fileSystem))
    , messagesModel_(std::move(messagesModel))
{
    // The names carry the namespace because Qt looks types up as the slot and signal signatures
    // spell them, and those are written with CoreApi::.
    qRegisterMetaType<FileInfo>("CoreApi::FileInfo");
    qRegisterMetaType<FileInt64Result>("CoreApi::FileInt64Result");
    qRegisterMetaType<FileStringResult>("CoreApi::FileStringResult");
    qRegisterMetaType<FileListSelectType>("CoreApi::FileListSelectType");
    qRegisterMetaType<FileListSortType>("CoreApi::FileListSortType");
    qRegisterMetaType<Int64ListResult>("CoreApi::Int64ListResult");
    qRegisterMetaType<MessageForwardResult>("CoreApi::MessageForwardResult");
    if (thread)
        moveToThread(thread.get());
}

bool FilesController::doInitialize()
{
    // The other methods use the file system without a null check and rely on this refusal.
    if (!fileSystem_)
        return false;
    FileSystemInterface* fileSystem = fileSystem_.get();
    // These are automatic connections: a signal emitted on the controller's thread runs its slot
    // at once, one from another thread is queued to the controller's.
    connections_ << connect(fileSystem, &FileSystemInterface::callbackFileSystemChanged, this,
                            &FilesController::onCallbackFileSystemChanged)
                 << connect(fileSystem, &FileSystemInterface::callbackFileAdded, this,
                            &FilesController::onCallbackFileAdded)
                 << connect(fileSystem, &FileSystemInterface::callbackFileRemoved, this,
                            &FilesController::onCallbackFileRemoved)
                 << connect(fileSystem, &FileSystemInterface::callbackDirectoryAdded, this,
                            &FilesController::onCallbackDirectoryAdded)
                 << connect(fileSystem, &FileSystemInterface::callbackDirectoryRemoved, this,
                            &FilesController::onCallbackDirectoryRemoved)
                 << connect(fileSystem, &FileSystemInterface::callbackFileChanged, this,
                            &FilesController::onCallbackFileChanged);
    return FilesGeneratedInterface::doInitialize();
}

void FilesController::doDeinitialize()
{
    // With the directory emptied, later signals about the former one no longer match it and leave
    // the listing alone.
    setDirectory(QString());
    FilesGeneratedInterface::doDeinitialize();
}

QString FilesController::currentDirectory()
{
    // The copy is made while the lock is held, so a caller on another thread never reads a string
    // that setDirectory is replacing. The mutex is not recursive: do not call this with it locked.
    std::lock_guard<std::mutex> lock(directoryMutex_);
    return currentDirectory_;
}

void FilesController::setDirectory(const QString& directory)
{
    // The change signals are compared with this string by plain equality, so a directory is
    // cleaned before it is stored here: /docs/ becomes /docs.
    std::lock_guard<std::mutex> lock(directoryMutex_);
    currentDirectory_ = directory;
}

bool FilesController::resolve(const QString& name, QString& path)
{
    // An absolute name is taken as it stands and ignores the current directory.
    if (name.startsWith(QLatin1Char('/'))) {
        path = name;
        return true;
    }
    // Names from received files and messages arrive here: one that climbs out
    // of the current directory never reaches the container.
    const QString cleaned = QDir::cleanPath(name);
    // The test needs the cleaned form: a/../../b becomes ../b and is refused, a/../b becomes b and
    // passes. The slash in the second test lets a name such as ..notes through.
    if (cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../"))) {
        qCWarning(lcFilesController) << objectName() << "refused a relative path outside the current directory";
        return false;
    }
    // The cleaned form served only the test; the name is appended as it was given.
    path = currentDirectory() + QLatin1Char('/') + name;
    return true;
}

std::shared_ptr<FileGeneratedInterface> FilesController::openFile(const QString& path)
{
    QString resolved;
    // The name is resolved on the caller's thread, against the directory current at the call; only
    // the opening itself moves to the file system's thread. A refused name gives a null pointer.
    if (!resolve(path, resolved))
        return nullptr;
    return filesControllerOnFileSystem(*fileSystem_, std::shared_ptr<FileGeneratedInterface>(),
                                       [&resolved](FileSystemInterface& fileSystem) {
                                           return std::shared_ptr<FileGeneratedInterface>(fileSystem.openFile(resolved));
                                       });
}

bool FilesController::setCurrentDirectory(const QString& path)
{
    // The path is not resolved against the current directory. A missing one leaves the directory
    // as it was.
    if (!fileSystem_->pathExist(path))
        return false;
    setDirectory(QDir::cleanPath(path));
    return true;
}

QList<FileInfo> FilesController::currentDirectoryFileInfos(bool showHidden)
{
    // Reads the directory afresh and bypasses the listing, so its filter, selection and total play
    // no part.
    return fileSystem_->getFileInfos(currentDirectory(), showHidden);
}

bool FilesController::createDirectory(const QString& dirName)
{
    QString path;
    // The order matters: resolve fills path only when it returns true, and the file system is
    // reached only then. The empty test stands apart because resolve lets an empty name through.
    return !dirName.isEmpty() && resolve(dirName, path) && fileSystem_->createDirectory(path);
}

bool FilesController::removeDirectory(const QString& dirName, bool force)
{
    QString path;
    return !dirName.isEmpty() && resolve(dirName, path) && fileSystem_->removeDirectory(path, force);
}

bool FilesController::removeFile(const QString& fileName)
{
    QString path;
    if (fileName.isEmpty() || !resolve(fileName, path))
        return false;
    // May be called from any thread, so the removal is sent to the file system's thread; false
    // also means that it could not run there.
    return filesControllerOnFileSystem(*fileSystem_, false,
                                       [&path](FileSystemInterface& fileSystem) { return fileSystem.removeFile(path); });
}

bool FilesController::fileExist(const QString& fileName)
{
    QString path;
    if (fileName.isEmpty() || !resolve(fileName, path))
        return false;
    return filesControllerOnFileSystem(*fileSystem_, false,
                                       [&path](FileSystemInterface& fileSystem) { return fileSystem.fileExist(path); });
}

bool FilesController::pathExist(const QString& dirPath)
{
    QString path;
    return !dirPath.isEmpty() && resolve(dirPath, path) && fileSystem_->pathExist(path);
}

bool FilesController::moveFile(const QString& sourceFile, const QString& targetFile)
{
    QString source;
    QString target;
    // Both names must resolve before the file system is called, so a refused target leaves the
    // source where it is.
    return !sourceFile.isEmpty() && !targetFile.isEmpty() && resolve(sourceFile, source) && resolve(targetFile, target)
           && fileSystem_->moveFile(source, target);
}

bool FilesController::moveDirectory(const QString& sourceDir, const QString& targetDir)
{
    QString source;
    QString target;
    return !sourceDir.isEmpty() && !targetDir.isEmpty() && resolve(sourceDir, source) && resolve(targetDir, target)
           && fileSystem_->moveDirectory(source, target);
}

FileInt64Result FilesController::getFileSize(const QString& fileName)
{
    QString path;
    // A refused name is reported through the status; the size 0 beside it is no measurement.
    if (!resolve(fileName, path))
        return FileInt64Result{kFilesControllerRefusedPath, 0};
    return fileSystem_->getFileSize(path);
}

FileStringResult FilesController::getFileType(const QString& fileName)
{
    QString path;
    if (!resolve(fileName, path))
        return FileStringResult{kFilesControllerRefusedPath, QString()};
    return fileSystem_->getFileType(path);
}

QByteArray FilesController::getThumbnail(const QString& filePath)
{
    QString path;
    // A refused name gives an empty array, with no separate sign of the refusal.
    return resolve(filePath, path) ? fileSystem_->getThumbnail(path) : QByteArray();
}

bool FilesController::setThumbnail(const QString& filePath, const QByteArray& thumbnail)
{
    QString path;
    if (!resolve(filePath, path))
        return false;
    // The thumbnail is captured by reference and not copied, which the wait in
    // filesControllerOnFileSystem allows.
    return filesControllerOnFileSystem(*fileSystem_, false, [&path, &thumbnail](FileSystemInterface& fileSystem) {
        return fileSystem.setThumbnail(path, thumbnail);
    });
}

bool FilesController::makeHardLink(const QString& sourceFileName, const QString& targetFileName)
{
    QString source;
    QString target;
    return !sourceFileName.isEmpty() && !targetFileName.isEmpty() && resolve(sourceFileName, source)
           && resolve(targetFileName, target) && fileSystem_->makeHardLink(source, target);
}

bool FilesController::listingKeeps(const FileInfo& info) const
{
    // An empty filter keeps every name; otherwise it may match anywhere in any case, so "cat"
    // keeps Concatenate.txt. Newly added files are judged by this same test, which keeps them
    // consistent with the listing.
    return (listFilter_.isEmpty() || info.name.contains(listFilter_, Qt::CaseInsensitive))
           && filesControllerSelectionKeeps(listSelectType_, info.fileType);
}

void FilesController::sortListing(QList<qint64>& ids) const
{
    // Only ids are moved; the keys come from filesById_, which must already hold the records. The
    // greater-than makes the order descending: sizes 5, -1, 9 come out as 9, 5, -1. Files with
    // equal keys come in no fixed order.
    const auto sortBy = [this, &ids](auto key) {
        std::sort(ids.begin(), ids.end(), [this, &key](qint64 a, qint64 b) {
            return key(filesById_.value(a)) > key(filesById_.value(b));
        });
    };
    switch (listSortType_) {
    case FileListSortType::Name:
        // Lowered so that case does not split the list: b.txt comes before A.txt, and A.txt is not
        // pushed behind all lowercase names.
        sortBy([](const FileInfo& info) { return info.name.toLower(); });
        break;
    case FileListSortType::Type:
        sortBy([](const FileInfo& info) { return info.fileType; });
        break;
    case FileListSortType::Size:
        sortBy([](const FileInfo& info) { return info.fileSize; });
        break;
    case FileListSortType::DateTime:
        sortBy([](const FileInfo& info) { return info.dateTimeCreate; });
        break;
    default:
        break;
    }
}

Int64ListResult FilesController::getFilesIdsList(const QString& path, const QString& filter,
                                                 FileListSelectType selectType, FileListSortType sortType)
{
    // A missing path answers with status 1 and turns the total into -1, which getFileListSize
    // passes on to its caller.
    if (!fileSystem_->pathExist(path)) {
        listTotalSize_ = -1;
        return Int64ListResult{1, {}};
    }
    // The directory, filter and selection are set before the loop because the read and
    // listingKeeps work from these members.
    setDirectory(QDir::cleanPath(path));
    listFilter_ = filter;
    listSelectType_ = selectType;
    listSortType_ = sortType;
    listTotalSize_ = 0;
    filesById_.clear();
    fileIdsByName_.clear();

    Int64ListResult result;
    const QList<FileInfo> files = fileSystem_->getFileInfosV2(currentDirectory());
    for (const FileInfo& info : files) {
        if (!listingKeeps(info))
            continue;
        // The second map leads from a name to its id, since the file system's signals give only
        // names.
        filesById_.insert(info.id, info);
        fileIdsByName_.insert(info.name, info.id);
        listTotalSize_ += filesControllerCountedSize(info);
        result.list.append(info.id);
    }
    // Comes after the loop, as the sort looks up each record by id.
    sortListing(result.list);
    return result;
}

FileInfo FilesController::getFileInfoById(qlonglong id)
{
    // An id outside the listing gives a default-constructed record.
    return filesById_.value(id);
}

QByteArray FilesController::getThumbnailById(qlonglong id)
{
    const auto found = filesById_.constFind(id);
    if (found == filesById_.constEnd())
        return QByteArray();
    // The listing stores names without their directory, so the path is put together from the
    // current one.
    return fileSystem_->getThumbnail(currentDirectory() + QLatin1Char('/') + found->name);
}

MessageForwardResult FilesController::forwardFile(qlonglong fileId, qlonglong toChatId)
{
    const auto found = filesById_.constFind(fileId);
    // An unlisted id and an absent messages model give the same answer as a failed forwarding.
    if (found == filesById_.constEnd() || !messagesModel_)
        return MessageForwardResult::FileNotForwarded;
    const QString path = currentDirectory() + QLatin1Char('/') + found->name;
    return messagesModel_->forwardFile(path, toChatId) == 0 ? MessageForwardResult::Forwarded
                                                            : MessageForwardResult::FileNotForwarded;
}

QList<MessageForwardResult> FilesController::forwardFiles(const QList<qint64>& filesIds,
                                                          const QList<qint64>& toChatIds)
{
    QList<MessageForwardResult> results;
    // Results are grouped by chat: files 1, 2 to chats 8, 9 give 1 to 8, 2 to 8, 1 to 9, 2 to 9. A
    // failure takes its place in the list and does not stop the rest.
    for (const qint64 chatId : toChatIds) {
        for (const qint64 fileId : filesIds)
            results.append(forwardFile(fileId, chatId));
    }
    return results;
}

qlonglong FilesController::getFileListSize(const QString& path, const QString& filter, FileListSelectType selectType)
{
    // The kept total serves while the query matches the listing. Any difference rebuilds the
    // listing, which also changes the current directory and the ids known. The path is compared
    // uncleaned, so /docs/ never equals a stored /docs and is listed anew each time. The sort
    // order has no effect on a total and is not compared.
    if (path != currentDirectory() || filter != listFilter_ || selectType != listSelectType_)
        getFilesIdsList(path, filter, selectType, FileListSortType::Name);
    return listTotalSize_;
}

void FilesController::onCallbackFileSystemChanged(QString path)
{
    if (path == currentDirectory())
        emit callbackFileListChanged(path);
}

void FilesController::onCallbackFileAdded(QString dir, QString fileName)
{
    if (dir != currentDirectory())
        return;
    // Only the last part of the name counts, as that is how the listing knows its files.
    const QString name = QFileInfo(fileName).fileName();
    const FileInfo info = fileSystem_->getFileInfo(dir + QLatin1Char('/') + name);
    // A file gone again before it was read is not listed.
    if (info.id == 0 || !listingKeeps(info))
        return;
    listTotalSize_ += filesControllerCountedSize(info);
    filesById_.insert(info.id, info);
    fileIdsByName_.insert(info.name, info.id);
    // Emitted last, so that receivers can already look the new id up.
    emit callbackFileWithIdInserted(info.id);
}

void FilesController::onCallbackFileRemoved(QString dir, QString fileName)
{
    if (dir != currentDirectory())
        return;
    const QString name = QFileInfo(fileName).fileName();
    const auto found = fileIdsByName_.constFind(name);
    // A file that the filter or selection left out was never entered, so its removal is not
    // announced.
    if (found == fileIdsByName_.constEnd())
        return;
    // A copy, because the iterator would not survive a change of the map, here or by a receiver.
    const qint64 id = *found;
    // Receivers still see the file in the total while they take it out.
    emit callbackFileWithIdRemoved(id);
    // The size comes from the record, so this has to precede its removal.
    listTotalSize_ -= filesControllerCountedSize(filesById_.value(id));
    filesById_.remove(id);
    fileIdsByName_.remove(name);
}

void FilesController::onCallbackFileChanged(QString dir, QString fileName)
{
    if (dir != currentDirectory())
        return;
    const QString name = QFileInfo(fileName).fileName();
    const auto found = fileIdsByName_.constFind(name);
    if (found == fileIdsByName_.constEnd())
        return;
    const qint64 id = *found;
    // A file is listed while its writer still works on it: its record and the
    // total take the size it has now.
    const FileInfo info = fileSystem_->getFileInfo(dir + QLatin1Char('/') + name);
    // Another id under the same name, or none for a file already gone, leaves the record and the
    // total untouched.
    if (info.id == id) {
        // The old size is swapped for the new: with a total of 100 and a record at -1, a file
        // closed at 40 bytes gives 100 + 40 - 0 = 140.
        listTotalSize_ += filesControllerCountedSize(info) - filesControllerCountedSize(filesById_.value(id));
        filesById_.insert(id, info);
    }
    // Sent even when the record was not replaced, and with true in every case: no sort key is
    // compared here.
    emit callbackFileWithIdChanged(id, true);
}

void FilesController::onCallbackDirectoryAdded(QString dir, QString newDirName)
{
    // Directories coming or going change neither the listing nor its total.
    Q_UNUSED(dir);
    Q_UNUSED(newDirName);
}

void FilesController::onCallbackDirectoryRemoved(QString dir, QString dirName)
{
    Q_UNUSED(dir);
    Q_UNUSED(dirName);
}

}  // namespace CoreApi
