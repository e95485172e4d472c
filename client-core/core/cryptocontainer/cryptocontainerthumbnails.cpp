// Thumbnails of CryptoContainer: stored once, shared between iNodes and
// counted.
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/utils/dcheckmessage.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CoreApi {

// Stores an image that no iNode uses yet and returns its id, or 0 if the insert fails. The id can
// then be handed to setThumbnailForFileWithExistingThumbnailId, which ties it to a file and raises
// its count.
qlonglong CryptoContainer::createNewThumbnailAndReturnId(const QByteArray& thumbnail)
{
    checkOpen();
    DCHECK(!thumbnail.isEmpty()) << "Try to create new thumbnail with empty data";
    return createNewThumbnailAndReturnIdInternal(thumbnail);
}

// runStatement fills in the id of the inserted row through its last argument. Callers take 0 as
// failure, so it must not be used for a stored thumbnail.
qint64 CryptoContainer::createNewThumbnailAndReturnIdInternal(const QByteArray& thumbnail)
{
    QString error;
    qint64 id = 0;
    if (runStatement(InsertThumbnail, {thumbnail}, &error, &id)) {
        qCDebug(lcCryptoContainer) << "createNewThumbnailAndReturnIdInternal" << "New Thumbnail created with ID :" << id;
        return id;
    }
    qCDebug(lcCryptoContainer) << "createNewThumbnailAndReturnIdInternal" << statementText(InsertThumbnail)
                               << "failed:" << error;
    return 0;
}

// Changes the count in one statement without reading it first, unlike the decrement below.
bool CryptoContainer::incrementRefCountOfThumbnail(qlonglong thumbnailId)
{
    QString error;
    if (runStatement(IncThumbnailRefs, {thumbnailId}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "incrementRefCountOfThumbnail" << statementText(IncThumbnailRefs)
                               << "failed with error:" << error;
    return false;
}

// Writes an absolute count, not a difference, so the caller must have read the current value just
// before.
bool CryptoContainer::updateRefCountOfThumbnail(qint64 thumbnailId, int refCount)
{
    checkOpen();
    QString error;
    if (runStatement(SetThumbnailRefs, {refCount, thumbnailId}, &error))
        return true;
    qCCritical(lcCryptoContainer) << "updateRefCountOfThumbnail" << "Failed to Exec query:"
                                  << statementText(SetThumbnailRefs) << error;
    return false;
}

// Reads the count, then either writes it back lowered by one or, at exactly 1, runs
// DeleteThumbnail: a count of 3 becomes 2, while a count of 1 leads to the delete statement. The
// read and the write are separate statements.
bool CryptoContainer::decrementRefCountOfThumbnailAndDeleteIfNeed(qint64 thumbnailId)
{
    checkOpen();
    bool ran = false;
    QString error;
    // Two outcomes are kept apart: ran is false when the query itself failed, while an invalid
    // value after a successful run means there is no such thumbnail. Only the first is logged.
    const QVariant refCount = selectValue(SelectThumbnailRefs, {thumbnailId}, &ran, &error);
    if (!ran) {
        qCCritical(lcCryptoContainer) << "decrementRefCountOfThumbnailAndDeleteIfNeed" << "Failed to Exec query:"
                                      << statementText(SelectThumbnailRefs) << error;
        return false;
    }
    if (!refCount.isValid())
        return false;
    const int count = refCount.toInt();
    if (count != 1)
        return updateRefCountOfThumbnail(thumbnailId, count - 1);

    // Deleting the row would take every iNode still pointing at it along
    // (the schema cascades), so a thumbnail at count 1 always stays.
    if (runStatement(DeleteThumbnail, {thumbnailId}, &error))
        return true;
    qCCritical(lcCryptoContainer) << "decrementRefCountOfThumbnailAndDeleteIfNeed" << "Failed to Exec query:"
                                  << statementText(DeleteThumbnail) << error;
    return false;
}

// Points the iNode at the thumbnail first and raises the count only if that worked. The count of a
// thumbnail the iNode held before is not touched here; setThumbnailInternal lowers it before it
// calls this method.
bool CryptoContainer::setExistingThumbnailInternal(qint64 iNode, qint64 thumbnailId)
{
    checkOpen();
    qCDebug(lcCryptoContainer) << "setExistingThumbnailInternal" << "inodeId" << iNode << "thumbnailId" << thumbnailId;
    QString error;
    if (runStatement(SetINodeThumbnail, {thumbnailId, iNode}, &error))
        return incrementRefCountOfThumbnail(thumbnailId);
    qCDebug(lcCryptoContainer) << "setExistingThumbnailInternal" << statementText(SetINodeThumbnail)
                               << "failed with error:" << error;
    return false;
}

// Replaces the thumbnail of an iNode: the old reference is given up first, then the new image is
// stored and attached. Empty data means removal and only clears the iNode's reference.
bool CryptoContainer::setThumbnailInternal(qint64 iNode, const QByteArray& thumbnail)
{
    checkOpen();
    bool selected = false;
    // A NULL or missing value converts to 0, which stands for no thumbnail, so there is nothing to
    // release in that case.
    const qint64 oldId = selectValue(SelectINodeThumbnailForSet, {iNode}, &selected).toLongLong();
    // The result is ignored: the new thumbnail is set even if the old count could not be lowered.
    if (selected && oldId != 0)
        decrementRefCountOfThumbnailAndDeleteIfNeed(oldId);

    if (!thumbnail.isEmpty()) {
        const qint64 newId = createNewThumbnailAndReturnIdInternal(thumbnail);
        // A thumbnail that could not be stored is a failure, not a success.
        return newId != 0 && setExistingThumbnailInternal(iNode, newId);
    }
    return runStatement(ClearINodeThumbnail, {iNode});
}

// Returns 0 for an iNode without a thumbnail; a failed query is not told apart from that, because
// no ran flag is passed.
qint64 CryptoContainer::getThumbnailIdInternal(qint64 iNode)
{
    checkOpen();
    return selectValue(SelectINodeThumbnail, {iNode}).toLongLong();
}

QByteArray CryptoContainer::getThumbnailByINodeInternal(qint64 iNode)
{
    checkOpen();
    return selectValue(SelectThumbnailByINode, {iNode}).toByteArray();
}

// fileExistInternal resolves the path and fills entry, so entry.iNode may be read only after it
// returned true. The thumbnail belongs to the iNode, hence every name linked to the same content
// shows it.
bool CryptoContainer::setThumbnail(const QString& filePath, const QByteArray& thumbnail)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) && setThumbnailInternal(entry.iNode, thumbnail);
}

// Lets a file share an image that is already stored: no bytes are copied, only the reference is
// set and the count raised.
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

// An unknown path gives 0, the same answer as a file without a thumbnail.
qlonglong CryptoContainer::getThumbnailId(const QString& filePath)
{
    checkOpen();
    FileEntry entry;
    return fileExistInternal(filePath, entry) ? getThumbnailIdInternal(entry.iNode) : 0;
}

}  // namespace CoreApi
