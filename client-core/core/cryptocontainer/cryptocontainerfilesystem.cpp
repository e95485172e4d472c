// The file system of CryptoContainer: directories, file names and iNodes.
#include "core/cryptocontainer/containerpaths.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/storages/abstractlocalstorage.h"

#include <QDir>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

#include <algorithm>

namespace CoreApi {

namespace {

using ContainerPaths::parentPathOf;

// Digits at [from, from + count) of the text, or -1.
int digitsAt(const QString& text, int from, int count)
{
    // The caller must make sure the text reaches from + count, as at() does not allow an index
    // past the end. For "07" the value goes from 0 to 7.
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        // A sign, a space or a non-ASCII digit ends in -1. As a month, day, hour, minute or second
        // that makes the QDate or QTime invalid, which sends the caller on to Qt's own parser.
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// SQLite's datetime() text, in local time. Converted through the time zone
// data Qt keeps in memory: the C library's local-time conversion behind
// QDateTime's own parsing looks at the zone file again on every call.
QDateTime storedDateTimeFromText(const QString& text, const QVariant& value)
{
    // Checking length and separators first keeps the fixed positions below within the text. In
    // "2024-03-09 14:05:07" the year starts at 0, the month at 5, the day at 8, and the time parts
    // at 11, 14 and 17.
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':')) {
        const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
        const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2));
        // Initialised once for the process, so a change of the system's time zone is not picked up
        // here until the next start.
        static const QTimeZone localZone = QTimeZone::systemTimeZone();
        if (date.isValid() && time.isValid() && localZone.isValid()) {
            const QDateTime zoned(date, time, localZone);
            // The instant is passed on in milliseconds so that the result has the local-time spec,
            // like that of the parser below, and not a time zone attached.
            if (zoned.isValid())
                return QDateTime::fromMSecsSinceEpoch(zoned.toMSecsSinceEpoch(), Qt::LocalTime);
        }
    }
    // Text in another layout ends up here. If this format does not fit either, QVariant's own
    // conversion has the last word, and its result may be an invalid time.
    const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? parsed : value.toDateTime();
}

// QSqlQuery::record() copies the whole row: count the columns once.
QVariant column(const QSqlQuery& query, int columns, int index)
{
    // A column the statement does not return reads as an empty value, which becomes 0, an empty
    // string or false. That lets statements with fewer columns share readFileEntry.
    return index < columns ? query.value(index) : QVariant();
}

}  // namespace

// Even the result in local time asks the C library for the zone's offset.
// Rows written within the same second share their text, so the last few
// conversions are kept (per thread: look-ups run on several).
QDateTime CryptoContainer::readStoredDateTime(const QVariant& value)
{
    struct Conversion
    {
        QString text;
        QDateTime time;
    };
    constexpr int kConversions = 8;
    thread_local Conversion conversions[kConversions];
    // The slots are used as a ring: after slot 7 comes (7 + 1) % 8 = 0, so the ninth different
    // text replaces the oldest one. Being per thread, neither the slots nor this index needs a
    // lock.
    thread_local int nextConversion = 0;
    const QString text = value.toString();
    for (const Conversion& conversion : conversions) {
        // Unused slots hold a null text, and Qt treats null and empty strings as equal. Without
        // the null check an empty value would match an unused slot.
        if (!conversion.text.isNull() && conversion.text == text)
            return conversion.time;
    }
    Conversion& slot = conversions[nextConversion];
    nextConversion = (nextConversion + 1) % kConversions;
    slot.text = text;
    slot.time = storedDateTimeFromText(text, value);
    return slot.time;
}

// Reads the row the query stands on, by column name, so the order of columns is free. On false the
// entry is left unchanged. The name is derived from the stored path and not read from the row.
bool CryptoContainer::readDirEntry(QSqlQuery& query, DirEntry& entry)
{
    if (!query.isValid() || !query.isSelect() || !query.isActive() || query.value(QStringLiteral("path")).isNull())
        return false;
    entry.id = query.value(QStringLiteral("id")).toLongLong();
    entry.dateTimeCreate = readStoredDateTime(query.value(QStringLiteral("dateTimeCreate")));
    entry.parentDirId = query.value(QStringLiteral("parentDirId")).toLongLong();
    entry.path = query.value(QStringLiteral("path")).toString();
    entry.name = ContainerPaths::dirNameOf(entry.path);
    return true;
}

// Apart from the check on iNode, columns are read by position, so a statement used with this
// method must return them in the order 0 to 10 below, with missing ones at the end. The path and
// dirPath are not part of the row; fileExistInternal fills them itself.
bool CryptoContainer::readFileEntry(QSqlQuery& query, FileEntry& entry)
{
    if (!query.isValid() || !query.isSelect() || !query.isActive() || query.value(QStringLiteral("iNode")).isNull())
        return false;
    const int columns = query.record().count();
    entry.id = column(query, columns, 0).toLongLong();
    entry.fileName = column(query, columns, 1).toString();
    entry.fileSize = column(query, columns, 2).toLongLong();
    entry.fileType = column(query, columns, 3).toString();
    entry.dateTimeCreate = readStoredDateTime(column(query, columns, 4));
    entry.iNode = column(query, columns, 5).toLongLong();
    entry.dirsId = column(query, columns, 6).toLongLong();
    entry.refCount = column(query, columns, 7).toInt();
    // Column 8 is tested for null alone; its content is not passed on.
    entry.hasThumbnail = !column(query, columns, 8).isNull();
    entry.initiator = column(query, columns, 9).toString();
    entry.messageId = column(query, columns, 10).toLongLong();
    return true;
}

// The cleaned path and name are set even when nothing is found. When a row is found they are
// replaced by the stored spelling, which can differ in ASCII case from what was asked for.
bool CryptoContainer::getDirEntryInternal(const QString& path, DirEntry& entry)
{
    checkOpen();
    entry.path = ContainerPaths::cleanedPath(path);
    entry.name = ContainerPaths::dirNameOf(entry.path);
    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(SelectDirByPath);
    query.bindValue(QStringLiteral(":path"), entry.path);
    const bool found = query.exec() && query.next() && readDirEntry(query, entry);
    query.finish();
    return found;
}

// Works in two steps: the directory is found by its path, then the file by the directory's id and
// its name. The path, dirPath and fileName are filled in even on false. On success fileName takes
// the stored spelling, while path keeps the one asked for.
bool CryptoContainer::fileExistInternal(const QString& path, FileEntry& entry)
{
    checkOpen();
    entry.path = ContainerPaths::cleanedPath(path);
    ContainerPaths::splitCleanedPath(entry.path, &entry.dirPath, &entry.fileName);
    DirEntry dir;
    if (!getDirEntryInternal(entry.dirPath, dir))
        return false;

    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(SelectFile);
    query.bindValue(QStringLiteral(":dirsId"), dir.id);
    query.bindValue(QStringLiteral(":fileName"), entry.fileName);
    if (!query.exec()) {
        qCDebug(lcCryptoContainer) << "fileExistInternal" << query.lastQuery() << "failed with error:"
                                   << query.lastError().text();
        query.finish();
        return false;
    }
    const bool found = query.next() && readFileEntry(query, entry);
    query.finish();
    return found;
}

// Just the path and the parent's id are taken from the entry; the new row's id is not handed back,
// so look the directory up again to get it.
bool CryptoContainer::insertDirInternal(const DirEntry& entry)
{
    QMutexLocker locker(&mutex_);
    QString error;
    if (runStatement(InsertDir, {entry.path, entry.parentDirId}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "insertDirInternal" << "exec query" << statementText(InsertDir)
                               << "Failed with error:" << error;
    return false;
}

bool CryptoContainer::insertFileInternal(const FileEntry& entry)
{
    QMutexLocker locker(&mutex_);
    QString error;
    // A null type is stored as NULL, while an empty but non-null one is stored as empty text.
    const QVariant type = entry.fileType.isNull() ? QVariant(QVariant::String) : QVariant(entry.fileType);
    if (runStatement(InsertFile, {entry.fileName, entry.dirsId, entry.iNode, entry.fileSize, type}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "insertFileInternal" << "exec query" << statementText(InsertFile)
                               << "Failed with error:" << error << "iNode:" << entry.iNode << "dirId:" << entry.dirsId;
    return false;
}

bool CryptoContainer::insertINodeInternal(qint64& id)
{
    QMutexLocker locker(&mutex_);
    return runStatement(InsertINode, {}, nullptr, &id);
}

// Goes together with a new row in files for the same iNode: the count is what
// inodeRefsCountDecInternal uses to decide whether the content may go.
bool CryptoContainer::inodeRefsCountIncInternal(qint64 iNode)
{
    QMutexLocker locker(&mutex_);
    QString error;
    if (runStatement(IncINodeRefs, {iNode}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "inodeRefsCountIncInternal failed with error" << error << "for id:" << iNode;
    return false;
}

// Takes one name off the iNode. With a count of 3 the count drops to 2 and the content stays; with
// a count of 1 this was the last name, so blocks and iNode are deleted. Run it inside a
// transaction: a failure between the two deletes would otherwise leave an iNode without its
// blocks.
bool CryptoContainer::inodeRefsCountDecInternal(qint64 iNode)
{
    QMutexLocker locker(&mutex_);
    const QVariant refCount = selectValue(SelectINodeRefs, {iNode});
    // No value means the iNode does not exist or could not be read; nothing is changed then.
    if (!refCount.isValid())
        return false;
    const int count = refCount.toInt();
    if (count != 1)
        return runStatement(DecINodeRefs, {iNode});
    if (!runStatement(DeleteINodeChains, {iNode}))
        return false;
    // The cascades take the iNode's names and attributes along.
    return runStatement(DeleteINode, {iNode});
}

// Needed while other names still share the iNode. For the last name the cascade has already taken
// the row, and this delete finds nothing left.
bool CryptoContainer::removeFileRowInternal(qint64 fileId)
{
    QMutexLocker locker(&mutex_);
    return runStatement(DeleteFileRow, {fileId});
}

// Opens no transaction itself: removeFile and removeDirectory wrap it in theirs, so that a failure
// after the count was changed is rolled back.
bool CryptoContainer::removeFileInternal(const QString& path)
{
    // removeDirectoryInternal comes here without passing removeFile, so the check is needed here
    // as well. One open file makes the removal of the whole directory fail.
    if (isFileInUse(path))
        return false;
    FileEntry entry;
    if (!fileExistInternal(path, entry))
        return false;
    if (!inodeRefsCountDecInternal(entry.iNode) || !removeFileRowInternal(entry.id))
        return false;
    emit callbackFileSystemChanged(entry.dirPath);
    emit callbackFileRemoved(entry.dirPath, path);
    return true;
}

bool CryptoContainer::removeFile(const QString& filePath)
{
    // Refused before any transaction: a removal tried again while the file
    // stays open must not end the group commit in flight each time.
    if (isFileInUse(filePath))
        return false;
    const bool began = beginTransaction();
    // The removal runs while the arguments are evaluated, before endTransaction is entered, so its
    // result decides between commit and rollback.
    return endTransaction(began, removeFileInternal(filePath));
}

bool CryptoContainer::removeDirectory(const QString& dirPath, bool force)
{
    DirEntry dir;
    // Looked up before the transaction, so a missing directory does not disturb a group commit in
    // flight.
    if (!getDirEntryInternal(dirPath, dir))
        return false;
    const bool began = beginTransaction();
    return endTransaction(began, removeDirectoryInternal(dir, force));
}

bool CryptoContainer::removeDirectory(const QString& dirPath) { return removeDirectory(dirPath, false); }

// Empties the directory depth first and then deletes its row: for "/a" holding "/a/b/x" the order
// is x, b, a. Any failure returns false through all levels, and removeDirectory then rolls back
// what was already removed.
bool CryptoContainer::removeDirectoryInternal(const DirEntry& dir, bool force)
{
    // Hidden entries are included, so a directory holding nothing but ".x" is not empty and needs
    // force. The result is a finished list: the recursion can run the same prepared statements
    // again.
    const QList<FileInfo> entries = getFileInfos(dir.path, true);
    if (!entries.isEmpty() && !force)
        return false;
    // The root already ends in a slash; adding another would turn "/a" into "//a".
    const QString prefix = dir.path == QStringLiteral("/") ? dir.path : dir.path + QStringLiteral("/");
    for (const FileInfo& info : entries) {
        if (info.isDir) {
            DirEntry child;
            if (!getDirEntryInternal(QDir::cleanPath(prefix + info.name), child)
                || !removeDirectoryInternal(child, force))
                return false;
        } else if (!removeFileInternal(prefix + info.name)) {
            return false;
        }
    }
    // The root's content can be removed but its own row stays, as all other directories hang from
    // it.
    if (dir.path == QStringLiteral("/")) {
        emit callbackFileSystemChanged(dir.path);
        return true;
    }
    QMutexLocker locker(&mutex_);
    const bool deleted = runStatement(DeleteDir, {dir.id});
    // Unlocked before the signal, so that a directly connected slot calling back into the
    // container does not run under this lock.
    locker.unlock();
    if (!deleted)
        return false;
    emit callbackFileSystemChanged(parentPathOf(dir.path));
    return true;
}

// Creates a single level: the parent must exist already, otherwise false is returned. makePath is
// the one that fills in missing parents.
bool CryptoContainer::createDirectory(const QString& dirPath)
{
    checkOpen();
    const QString path = QDir::cleanPath(dirPath);
    if (path.isEmpty())
        return false;
    const QString parentPath = parentPathOf(path);
    // The root has no parent and is stored with parent id 0.
    qint64 parentId = 0;
    if (path != QStringLiteral("/")) {
        DirEntry parent;
        if (!getDirEntryInternal(parentPath, parent))
            return false;
        parentId = parent.id;
    }
    FileEntry file;
    // A file and a directory may not share a path, since look-ups by path could not tell which one
    // is meant.
    if (fileExistInternal(path, file))
        return false;
    DirEntry entry;
    entry.path = path;
    entry.parentDirId = parentId;
    if (!insertDirInternal(entry))
        return false;
    emit callbackFileSystemChanged(parentPath);
    emit callbackDirectoryAdded(parentPath, dirPath);
    return true;
}

// Climbs to the nearest existing directory and creates the missing ones on the way back. For
// "/a/b/c" with just "/" present it creates "/a", "/a/b" and "/a/b/c" in that order. No
// transaction is opened here, so parents already created stay if a deeper one fails.
bool CryptoContainer::makePath(const QString& dirPath)
{
    checkOpen();
    const QString path = QDir::cleanPath(dirPath);
    // Relative paths are refused; an absolute one is shortened step by step until it reaches "/",
    // which ends the recursion.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    DirEntry existing;
    // An existing directory is a success, so calling this again for the same path does no harm.
    if (getDirEntryInternal(path, existing))
        return true;
    if (path != QStringLiteral("/") && !makePath(parentPathOf(path)))
        return false;
    return createDirectory(path);
}

// Answers for directories alone; a file at this path gives false.
bool CryptoContainer::pathExist(const QString& dirPath)
{
    DirEntry entry;
    return getDirEntryInternal(dirPath, entry);
}

bool CryptoContainer::fileExist(const QString& filePath)
{
    FileEntry entry;
    return fileExistInternal(filePath, entry);
}

FileInfo CryptoContainer::fileInfoOf(const FileEntry& entry)
{
    FileInfo info;
    info.id = entry.id;
    info.iNode = entry.iNode;
    info.refCount = entry.refCount;
    info.name = entry.fileName;
    info.fileType = entry.fileType;
    info.dateTimeCreate = entry.dateTimeCreate;
    info.fileSize = entry.fileSize;
    // The initiator is kept as text and converted here; empty or non-numeric text gives 0.
    info.initiator = entry.initiator.toLongLong();
    info.messageId = entry.messageId;
    info.hasThumbnail = entry.hasThumbnail;
    return info;
}

// A directory has no iNode or size of its own, so those fields keep their defaults. The reference
// count is fixed at 1.
FileInfo CryptoContainer::dirInfoOf(const DirEntry& entry)
{
    FileInfo info;
    info.id = entry.id;
    info.refCount = 1;
    info.name = entry.name;
    info.dateTimeCreate = entry.dateTimeCreate;
    info.isDir = true;
    return info;
}

// Tries the path as a file and then as a directory. If neither exists, a default-constructed
// FileInfo comes back, so the result needs checking before use.
FileInfo CryptoContainer::getFileInfo(const QString& filePath)
{
    FileEntry file;
    if (fileExistInternal(filePath, file))
        return fileInfoOf(file);
    DirEntry dir;
    if (getDirEntryInternal(filePath, dir))
        return dirInfoOf(dir);
    return {};
}

QList<FileInfo> CryptoContainer::getFileInfos(const QString& dirPath) { return getFileInfos(dirPath, false); }

// Lists files first and then subdirectories, one level deep. Names starting with a dot are left
// out unless showHidden is set. An unknown directory gives the same empty list as an empty one.
QList<FileInfo> CryptoContainer::getFileInfos(const QString& dirPath, bool showHidden)
{
    DirEntry dir;
    if (!getDirEntryInternal(dirPath, dir))
        return {};
    QList<FileInfo> result;
    QSqlQuery& files = statement(ListFiles);
    files.bindValue(QStringLiteral(":dirId"), dir.id);
    if (!files.exec()) {
        files.finish();
        return {};
    }
    while (files.next()) {
        FileEntry entry;
        if (!readFileEntry(files, entry))
            continue;
        if (!showHidden && entry.fileName.startsWith(QLatin1Char('.')))
            continue;
        FileInfo info = fileInfoOf(entry);
        // These fields get fixed values, whatever the row held. Callers that need the real count,
        // initiator, message or thumbnail flag must use getFileInfosV2.
        info.refCount = 1;
        info.initiator = 0;
        info.messageId = 0;
        info.hasThumbnail = false;
        result.append(info);
    }
    files.finish();

    QSqlQuery& dirs = statement(ListDirs);
    dirs.bindValue(QStringLiteral(":dirId"), dir.id);
    // If this query fails, the files already collected are dropped too, so the caller gets no half
    // listing.
    if (!dirs.exec()) {
        dirs.finish();
        return {};
    }
    while (dirs.next()) {
        DirEntry entry;
        if (!readDirEntry(dirs, entry) || (!showHidden && entry.name.startsWith(QLatin1Char('.'))))
            continue;
        result.append(dirInfoOf(entry));
    }
    dirs.finish();
    return result;
}

// Returns files without subdirectories, and hidden names are not filtered out. Unlike in
// getFileInfos, the reference count, initiator, message id and thumbnail flag come from the row.
QList<FileInfo> CryptoContainer::getFileInfosV2(const QString& dirPath)
{
    DirEntry dir;
    if (!getDirEntryInternal(dirPath, dir))
        return {};
    QSqlQuery& query = statement(ListFilesV2);
    query.bindValue(0, dir.id);
    if (!query.exec()) {
        qCDebug(lcCryptoContainer) << query.executedQuery() << "failed with error:" << query.lastError().text();
        query.finish();
        return {};
    }
    QList<FileInfo> result;
    while (query.next()) {
        FileEntry entry;
        if (readFileEntry(query, entry))
            result.append(fileInfoOf(entry));
    }
    query.finish();
    return result;
}

// The status separates the cases: 7 for an empty path, 1 when no file was found and 0 with the
// size. A size of 0 therefore means an empty file only when the status is 0 too.
FileInt64Result CryptoContainer::getFileSize(const QString& filePath)
{
    if (filePath.isEmpty())
        return {7, 0};
    FileEntry entry;
    if (fileExistInternal(filePath, entry))
        return {0, entry.fileSize};
    return {1, 0};
}

// Uses the same statuses as getFileSize. Status 0 with an empty string is a file stored without a
// type.
FileStringResult CryptoContainer::getFileType(const QString& filePath)
{
    if (filePath.isEmpty())
        return {7, QString()};
    FileEntry entry;
    if (fileExistInternal(filePath, entry))
        return {0, entry.fileType};
    return {1, QString()};
}

// The new name and the raised count must be saved together: a name without its count would let the
// content be deleted while that name still points to it.
bool CryptoContainer::makeHardLink(const QString& sourceFileName, const QString& targetFileName)
{
    const bool began = beginTransaction();
    return endTransaction(began, makeHardLinkInternal(sourceFileName, targetFileName));
}

bool CryptoContainer::makeHardLinkInternal(const QString& source, const QString& target)
{
    const QString targetPath = ContainerPaths::cleanedPath(target);
    QString targetDirPath;
    QString targetName;
    ContainerPaths::splitCleanedPath(targetPath, &targetDirPath, &targetName);
    FileEntry sourceEntry;
    if (!fileExistInternal(source, sourceEntry))
        return false;
    DirEntry targetDir;
    // targetDir serves twice: the first look-up must fail, as the target may not be a directory,
    // and the second fills it with the parent. An existing file of that name is not looked for
    // here; the unique (fileName, dirsId) pair makes the insert fail.
    if (targetName.isEmpty() || getDirEntryInternal(targetPath, targetDir)
        || !getDirEntryInternal(targetDirPath, targetDir))
        return false;
    FileEntry link;
    link.fileName = targetName;
    link.dirsId = targetDir.id;
    // Sharing the iNode is what makes this a link: no block is copied. With the count going from 1
    // to 2, removing either name leaves the content for the other.
    link.iNode = sourceEntry.iNode;
    link.fileSize = sourceEntry.fileSize;
    link.fileType = sourceEntry.fileType;
    if (!insertFileInternal(link) || !inodeRefsCountIncInternal(sourceEntry.iNode))
        return false;
    emit callbackFileSystemChanged(targetDir.path);
    emit callbackFileAdded(targetDir.path, targetName);
    return true;
}

// Changes the file's row alone; its iNode and blocks stay where they are, so the cost does not
// depend on the file's size.
bool CryptoContainer::moveFile(const QString& sourceFile, const QString& targetFile)
{
    if (sourceFile.isEmpty() || targetFile.isEmpty())
        return false;
    FileEntry source;
    // An open file is refused because the registry knows it by its old path; after a move, its
    // close would look for a key that no longer fits.
    if (!fileExistInternal(sourceFile, source) || isFileInUse(source.path))
        return false;
    const QString targetPath = ContainerPaths::cleanedPath(targetFile);
    QString targetDirPath;
    QString targetName;
    ContainerPaths::splitCleanedPath(targetPath, &targetDirPath, &targetName);
    DirEntry targetDir;
    // The target must be the full new path. Naming an existing directory is refused and does not
    // move the file into it.
    if (targetName.isEmpty() || getDirEntryInternal(targetPath, targetDir)
        || !getDirEntryInternal(targetDirPath, targetDir))
        return false;

    const bool began = beginTransaction();
    bool ok = true;
    QSqlQuery query(database_);
    // The comparison is exact, so a change of case alone, such as "/a.txt" to "/A.txt", is still
    // written. Moving a file onto its very own path skips the update and succeeds.
    if (source.path != targetPath) {
        // Directory and name change together: changed one after the other,
        // the unique (fileName, dirsId) pair would meet the old name in the
        // new directory and refuse a legal move.
        query.prepare(QStringLiteral("UPDATE files SET dirsId=:dirsId, fileName=:fileName WHERE id=:fileId"));
        query.bindValue(QStringLiteral(":dirsId"), targetDir.id);
        query.bindValue(QStringLiteral(":fileName"), targetName);
        query.bindValue(QStringLiteral(":fileId"), source.id);
        ok = query.exec();
    }
    if (!ok)
        qCDebug(lcCryptoContainer) << "moveFile failed:" << query.lastError().text();
    query.finish();
    if (!endTransaction(began, ok))
        return false;
    // Sent after endTransaction has succeeded, so a failed move announces nothing. Both
    // directories are reported because both listings can change.
    emit callbackFileSystemChanged(targetDir.path);
    emit callbackFileSystemChanged(source.dirPath);
    emit callbackFileAdded(targetDir.path, targetName);
    emit callbackFileRemoved(source.dirPath, source.fileName);
    return true;
}

// Moves a directory with all that lies below it by rewriting stored paths. The checks come first
// and need no transaction; the two updates then succeed or fail together.
bool CryptoContainer::moveDirectory(const QString& sourcePath, const QString& targetPath)
{
    const QString sourceCleaned = QDir::cleanPath(sourcePath);
    const QString targetCleaned = QDir::cleanPath(targetPath);
    if (sourcePath.isEmpty() || targetPath.isEmpty() || sourceCleaned == QStringLiteral("/"))
        return false;
    DirEntry source;
    if (!getDirEntryInternal(sourceCleaned, source))
        return false;
    // A directory cannot move into its own subtree.
    const QString sourceKey = registryKey(source.path) + QLatin1Char('/');
    // The slash at the end of the key matters: for source "/a" the target "/a/b" is refused, while
    // "/ab" is allowed. "/A" passes as well, so a directory can be renamed in case alone.
    if (registryKey(targetCleaned).startsWith(sourceKey))
        return false;
    {
        // An open file anywhere below the source blocks the move, since its registry key starts
        // with the old path. The braces drop the lock before the look-ups that follow, which take
        // it themselves.
        QMutexLocker locker(&mutex_);
        const auto opened = [&sourceKey](const QString& key) { return key.startsWith(sourceKey); };
        if (std::any_of(writeOpenedFiles_.cbegin(), writeOpenedFiles_.cend(), opened)
            || std::any_of(readOpenCounts_.keyBegin(), readOpenCounts_.keyEnd(), opened))
            return false;
    }
    FileEntry file;
    DirEntry targetParent;
    // The target path must not be a file, and its parent must exist already; no directories are
    // created on the way.
    if (fileExistInternal(targetCleaned, file) || !getDirEntryInternal(parentPathOf(targetCleaned), targetParent))
        return false;

    DirEntry target;
    // updateDirPathInternal reads just the path and the parent's id from the target; the row
    // itself is found by the source's id.
    target.path = targetCleaned;
    target.parentDirId = targetParent.id;
    const bool began = beginTransaction();
    if (!endTransaction(began, updateDirPathInternal(source, target)))
        return false;
    emit callbackFileSystemChanged(targetParent.path);
    emit callbackFileSystemChanged(parentPathOf(source.path));
    return true;
}

// Directories store their full path, so moving "/a" to "/x" must also turn "/a/b" into "/x/b".
// Files refer to their directory by id and need no change. The second update runs only if the
// first succeeded, and moveDirectory rolls both back on failure.
bool CryptoContainer::updateDirPathInternal(const DirEntry& source, const DirEntry& target)
{
    QMutexLocker locker(&mutex_);
    QString error;
    // With the slash at its end the prefix "/a/" does not match the sibling "/ab". The statement
    // takes it three times, after the new prefix, so the order of the bound values must be kept.
    const QString oldPrefix = source.path + QLatin1Char('/');
    if (runStatement(UpdateDirPath, {target.path, target.parentDirId, source.id}, &error)
        && runStatement(UpdateSubdirPaths, {target.path + QLatin1Char('/'), oldPrefix, oldPrefix, oldPrefix}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "error:" << error;
    return false;
}

// A missing attribute gives an empty string, just as an attribute stored empty does.
QString CryptoContainer::getExtAttributeInternal(qint64 iNode, const QString& attribute)
{
    QMutexLocker locker(&mutex_);
    return selectValue(SelectXAttr, {iNode, attribute}).toString();
}

bool CryptoContainer::setExtAttributeInternal(qint64 iNode, const QString& attribute, const QString& value)
{
    QMutexLocker locker(&mutex_);
    QString error;
    if (runStatement(SetXAttr, {iNode, attribute, value}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "setExtAttributeInternal" << statementText(SetXAttr) << "failed with error:" << error
                               << iNode << attribute << value;
    return false;
}

// Status 1 means that the file was not found. A file without the attribute still gives status 0,
// with an empty string.
FileStringResult CryptoContainer::getExtAttributes(const QString& filePath, const QString& attribute)
{
    FileEntry entry;
    if (!fileExistInternal(filePath, entry))
        return {1, QString()};
    return {0, getExtAttributeInternal(entry.iNode, attribute)};
}

// Attributes belong to the iNode and not to the name, so one set through a hard link is seen
// through the file's other names too.
bool CryptoContainer::setExtAttributes(const QString& filePath, const QString& attribute, const QString& value)
{
    FileEntry entry;
    return fileExistInternal(filePath, entry) && setExtAttributeInternal(entry.iNode, attribute, value);
}

// SQLite does not nest transactions, so an open group commit has to be ended before a new one can
// start. The result must be handed to endTransaction, which uses it to tell whether there is
// something to close.
bool CryptoContainer::beginTransaction()
{
    AbstractLocalStorage::commitGroupOf(database_);
    return database_.transaction();
}

bool CryptoContainer::endTransaction(bool began, bool ok)
{
    // Without a transaction begun here there is nothing to commit, and a rollback could undo work
    // belonging to another one. The outcome of the work is passed on unchanged.
    if (!began)
        return ok;
    // A failed commit is handled like failed work: both end in the rollback below and return
    // false, so true after a begun transaction means the changes were committed.
    if (ok && database_.commit())
        return true;
    database_.rollback();
    return false;
}

}  // namespace CoreApi
