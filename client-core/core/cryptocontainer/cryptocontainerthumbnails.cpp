// Thumbnails of CryptoContainer: stored once, shared between iNodes and
// counted.
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/utils/dcheckmessage.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CoreApi {

qlonglong CryptoContainer::createNewThumbnailAndReturnId(const QByteArray& thumbnail)
{
    checkOpen();
    DCHECK(!thumbnail.isEmpty()) << "Try to create new thumbnail with empty data";
    return createNewThumbnailAndReturnIdInternal(thumbnail);
}

qint64 CryptoContainer::createNewThumbnailAndReturnIdInternal(const QByteArray& thumbnail)
{
    QSqlQuery& query = statement(InsertThumbnail);
    query.bindValue(QStringLiteral(":thumbnail"), thumbnail);
    qint64 id = 0;
    if (query.exec()) {
        id = query.lastInsertId().toLongLong();
        qCDebug(lcCryptoContainer) << "createNewThumbnailAndReturnIdInternal" << "New Thumbnail created with ID :" << id;
    } else {
        qCDebug(lcCryptoContainer) << "createNewThumbnailAndReturnIdInternal" << query.executedQuery()
                                   << "failed:" << query.lastError().text();
    }
    query.finish();
    return id;
}

bool CryptoContainer::incrementRefCountOfThumbnail(qlonglong thumbnailId)
{
    QSqlQuery& query = statement(IncThumbnailRefs);
    query.bindValue(0, thumbnailId);
    const bool ran = query.exec();
    if (!ran) {
        qCDebug(lcCryptoContainer) << "incrementRefCountOfThumbnail" << query.lastQuery()
                                   << "failed with error:" << query.lastError().text();
    }
    query.finish();
    return ran;
}

bool CryptoContainer::updateRefCountOfThumbnail(qint64 thumbnailId, int refCount)
{
    checkOpen();
    QSqlQuery& query = statement(SetThumbnailRefs);
    query.bindValue(QStringLiteral(":refCount"), refCount);
    query.bindValue(QStringLiteral(":thumbnailId"), thumbnailId);
    const bool ran = query.exec();
    if (!ran) {
        qCCritical(lcCryptoContainer) << "updateRefCountOfThumbnail" << "Failed to Exec query:" << query.lastQuery()
                                      << query.lastError().text();
    }
    query.finish();
    return ran;
}

bool CryptoContainer::decrementRefCountOfThumbnailAndDeleteIfNeed(qint64 thumbnailId)
{
    checkOpen();
    QSqlQuery& select = statement(SelectThumbnailRefs);
    select.bindValue(0, thumbnailId);
    if (!select.exec()) {
        qCCritical(lcCryptoContainer) << "decrementRefCountOfThumbnailAndDeleteIfNeed" << "Failed to Exec query:"
                                      << select.lastQuery() << select.lastError().text();
        select.finish();
        return false;
    }
    if (!select.next()) {
        select.finish();
        return false;
    }
    const int count = select.value(0).toInt();
    select.finish();
    if (count != 1)
        return updateRefCountOfThumbnail(thumbnailId, count - 1);

    // Deleting the row would take every iNode still pointing at it along
    // (the schema cascades), so a thumbnail at count 1 always stays.
    QSqlQuery& remove = statement(DeleteThumbnail);
    remove.bindValue(0, thumbnailId);
    const bool removed = remove.exec();
    if (!removed) {
        qCCritical(lcCryptoContainer) << "decrementRefCountOfThumbnailAndDeleteIfNeed" << "Failed to Exec query:"
                                      << remove.lastQuery() << remove.lastError().text();
    }
    remove.finish();
    return removed;
}

bool CryptoContainer::setExistingThumbnailInternal(qint64 iNode, qint64 thumbnailId)
{
    checkOpen();
    qCDebug(lcCryptoContainer) << "setExistingThumbnailInternal" << "inodeId" << iNode << "thumbnailId" << thumbnailId;
    QSqlQuery& query = statement(SetINodeThumbnail);
    query.bindValue(QStringLiteral(":thumbnailId"), thumbnailId);
    query.bindValue(QStringLiteral(":id"), iNode);
    const bool ran = query.exec();
    if (!ran) {
        qCDebug(lcCryptoContainer) << "setExistingThumbnailInternal" << query.lastQuery()
                                   << "failed with error:" << query.lastError().text();
    }
    query.finish();
    return ran && incrementRefCountOfThumbnail(thumbnailId);
}

bool CryptoContainer::setThumbnailInternal(qint64 iNode, const QByteArray& thumbnail)
{
    checkOpen();
    QSqlQuery& select = statement(SelectINodeThumbnailForSet);
    select.bindValue(0, iNode);
    const bool selected = select.exec();
    qint64 oldId = 0;
    if (selected && select.next())
        oldId = select.value(0).toLongLong();
    select.finish();
    if (selected && oldId != 0)
        decrementRefCountOfThumbnailAndDeleteIfNeed(oldId);

    if (!thumbnail.isEmpty()) {
        const qint64 newId = createNewThumbnailAndReturnIdInternal(thumbnail);
        return newId != 0 ? setExistingThumbnailInternal(iNode, newId) : selected;
    }
    QSqlQuery& clear = statement(ClearINodeThumbnail);
    clear.bindValue(QStringLiteral(":iNodeId"), iNode);
    const bool cleared = clear.exec();
    clear.finish();
    return cleared;
}

qint64 CryptoContainer::getThumbnailIdInternal(qint64 iNode)
{
    checkOpen();
    QSqlQuery& query = statement(SelectINodeThumbnail);
    query.bindValue(0, iNode);
    qint64 id = 0;
    if (query.exec() && query.next())
        id = query.value(0).toLongLong();
    query.finish();
    return id;
}

QByteArray CryptoContainer::getThumbnailByINodeInternal(qint64 iNode)
{
    checkOpen();
    QSqlQuery& query = statement(SelectThumbnailByINode);
    query.bindValue(QStringLiteral(":id"), iNode);
    QByteArray bytes;
    if (query.exec() && query.next())
        bytes = query.value(0).toByteArray();
    query.finish();
    return bytes;
}

bool CryptoContainer::setThumbnail(const QString& filePath, const QByteArray& thumbnail)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) && setThumbnailInternal(entry.iNode, thumbnail);
}

bool CryptoContainer::setThumbnailForFileWithExistingThumbnailId(const QString& filePath, qlonglong thumbnailId)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) && setExistingThumbnailInternal(entry.iNode, thumbnailId);
}

QByteArray CryptoContainer::getThumbnail(const QString& filePath)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) ? getThumbnailByINodeInternal(entry.iNode) : QByteArray();
}

qlonglong CryptoContainer::getThumbnailId(const QString& filePath)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) ? getThumbnailIdInternal(entry.iNode) : 0;
}

}  // namespace CoreApi
