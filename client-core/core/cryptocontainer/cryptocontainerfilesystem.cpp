// The file system of CryptoContainer: directories, file names and iNodes.
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace CoreApi {

namespace {

// The root is its own parent (Qt would answer "/..").
QString parentPathOf(const QString& cleanedPath)
{
    return cleanedPath == QStringLiteral("/") ? cleanedPath : QDir::cleanPath(cleanedPath + QStringLiteral("/.."));
}

// SQLite's datetime() text, in local time.
QDateTime readDateTime(const QVariant& value)
{
    const QDateTime parsed = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed.isValid() ? parsed : value.toDateTime();
}

QVariant column(const QSqlQuery& query, int index)
{
    return index < query.record().count() ? query.value(index) : QVariant();
}

}  // namespace

bool CryptoContainer::readDirEntry(QSqlQuery& query, DirEntry& entry)
{
    if (!query.isValid() || !query.isSelect() || !query.isActive() || query.value(QStringLiteral("path")).isNull())
        return false;
    entry.id = query.value(QStringLiteral("id")).toLongLong();
    entry.dateTimeCreate = readDateTime(query.value(QStringLiteral("dateTimeCreate")));
    entry.parentDirId = query.value(QStringLiteral("parentDirId")).toLongLong();
    entry.path = query.value(QStringLiteral("path")).toString();
    entry.name = QDir(entry.path).dirName();
    return true;
}

bool CryptoContainer::readFileEntry(QSqlQuery& query, FileEntry& entry)
{
    if (!query.isValid() || !query.isSelect() || !query.isActive() || query.value(QStringLiteral("iNode")).isNull())
        return false;
    entry.id = column(query, 0).toLongLong();
    entry.fileName = column(query, 1).toString();
    entry.fileSize = column(query, 2).toLongLong();
    entry.fileType = column(query, 3).toString();
    entry.dateTimeCreate = readDateTime(column(query, 4));
    entry.iNode = column(query, 5).toLongLong();
    entry.dirsId = column(query, 6).toLongLong();
    entry.refCount = column(query, 7).toInt();
    entry.hasThumbnail = !column(query, 8).isNull();
    entry.initiator = column(query, 9).toString();
    entry.messageId = column(query, 10).toLongLong();
    return true;
}

bool CryptoContainer::getDirEntryInternal(const QString& path, DirEntry& entry)
{
    checkOpen();
    entry.path = QDir::cleanPath(path);
    entry.name = QDir(entry.path).dirName();
    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(SelectDirByPath);
    query.bindValue(QStringLiteral(":path"), entry.path);
    const bool found = query.exec() && query.next() && readDirEntry(query, entry);
    query.finish();
    return found;
}

bool CryptoContainer::fileExistInternal(const QString& path, FileEntry& entry)
{
    checkOpen();
    entry.path = QDir::cleanPath(path);
    entry.fileName = QFileInfo(entry.path).fileName();
    entry.dirPath = parentPathOf(entry.path);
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

bool CryptoContainer::insertDirInternal(const DirEntry& entry)
{
    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(InsertDir);
    query.bindValue(QStringLiteral(":path"), entry.path);
    query.bindValue(QStringLiteral(":parentId"), entry.parentDirId);
    const bool inserted = query.exec();
    if (!inserted) {
        qCDebug(lcCryptoContainer) << "insertDirInternal" << "exec query" << query.lastQuery() << "Failed with error:"
                                   << query.lastError().text();
    }
    query.finish();
    return inserted;
}

bool CryptoContainer::createDirectory(const QString& dirPath)
{
    checkOpen();
    const QString path = QDir::cleanPath(dirPath);
    if (path.isEmpty())
        return false;
    const QString parentPath = parentPathOf(path);
    qint64 parentId = 0;
    if (path != QStringLiteral("/")) {
        DirEntry parent;
        if (!getDirEntryInternal(parentPath, parent))
            return false;
        parentId = parent.id;
    }
    FileEntry file;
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

}  // namespace CoreApi
