// File contents of CryptoContainer: block chains, the open-file registry and
// the file objects built on them.
#include "core/components/postfunc.h"
#include "core/cryptocontainer/containerfile.h"
#include "core/cryptocontainer/containerpaths.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/cryptocontainer/sqlite/sqlitedriverbase.h"
#include "core/cryptocontainer/sqlite/sqlitesupport.h"
#include "core/utils/dcheckmessage.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <limits>

namespace CoreApi {

namespace {
// A link with this value marks the last block of a chain. seekFileChainInternal stops there and
// hands back 0 as the next block instead.
constexpr qint64 kEndOfChain = std::numeric_limits<qint64>::max();
// Blocks read in one read of the database (4 MiB): the lock and the checks
// of the journal once per run instead of twice per block.
constexpr int kChainReadWindow = 32;
// Names the files' look-ups as one reader: a run of small files, each read
// whole with its look-up, takes the database's lock once.
const char kLookUpReader = 0;

}  // namespace

// The path is cleaned but not looked up here, and make_unique never returns null, so a result is
// no proof that the file exists.
std::unique_ptr<FileGeneratedInterface> CryptoContainer::openFile(const QString& path)
{
    checkOpen();
    // shared_from_this() would throw when no shared pointer owns the container; lock() gives null
    // instead, which lets the check below report the reason.
    std::shared_ptr<CryptoContainer> self = weak_from_this().lock();
    DCHECK(self) << "CryptoContainer must be owned by a shared pointer";
    return std::make_unique<ContainerFile>(ContainerPaths::cleanedPath(path), self, stateDispatcher_);
}

// The open-file registry stores and looks up paths by this key, so "/Docs/A.TXT" and "/docs/a.txt"
// count as one open file. A registry access with the raw path would miss entries.
QString CryptoContainer::registryKey(const QString& path)
{
    // The database matches paths without regard to ASCII case only.
    QString key = ContainerPaths::cleanedPath(path);
    const auto upper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    // Most paths are lower case already and keep sharing the caller's text.
    const auto first = std::find_if(key.cbegin(), key.cend(), upper) - key.cbegin();
    if (first == key.size())
        return key;
    // Starts at the first capital found above, since everything before it is unchanged. The
    // non-const begin() detaches the text, so the copy is made just for paths that need it.
    for (auto c = key.begin() + first; c != key.end(); ++c) {
        if (upper(*c))
            *c = QChar(c->unicode() + ('a' - 'A'));
    }
    return key;
}

// Looks at readers alone: a file marked just for writing gives false here. isFileInUse covers both
// kinds.
bool CryptoContainer::isFileOpened(const QString& path)
{
    checkOpen();
    QMutexLocker locker(&mutex_);
    return readOpenCounts_.contains(registryKey(path));
}

bool CryptoContainer::isFileOpenedForWrite(const QString& path)
{
    checkOpen();
    QMutexLocker locker(&mutex_);
    return writeOpenedFiles_.contains(registryKey(path));
}

bool CryptoContainer::isFileInUse(const QString& path)
{
    checkOpen();
    const QString key = registryKey(path);
    // One lock spans both look-ups, so a file closed or opened on another thread cannot slip in
    // between them.
    QMutexLocker locker(&mutex_);
    return writeOpenedFiles_.contains(key) || readOpenCounts_.contains(key);
}

void CryptoContainer::markFileOpened(const QString& path)
{
    checkOpen();
    QMutexLocker locker(&mutex_);
    // operator[] creates a missing entry as 0, so the first open makes it 1. Each call needs its
    // own markFileClosed, or the file stays in use and can be neither moved nor removed.
    ++readOpenCounts_[registryKey(path)];
}

// Writers are kept as a set, not counted: marking the same path twice still leaves one entry,
// which a single close removes.
void CryptoContainer::markFileOpenedForWrite(const QString& path)
{
    checkOpen();
    QMutexLocker locker(&mutex_);
    writeOpenedFiles_.insert(registryKey(path));
}

void CryptoContainer::markFileClosed(const QString& path)
{
    checkOpen();
    const QString key = registryKey(path);
    QMutexLocker locker(&mutex_);
    const auto count = readOpenCounts_.find(key);
    // The entry must go at zero because the queries above test for its presence, not its count.
    // Two readers make 2: the first close leaves 1 and the file stays open, the second erases the
    // entry.
    if (count != readOpenCounts_.end() && --count.value() <= 0)
        readOpenCounts_.erase(count);
    writeOpenedFiles_.remove(key);
}

bool CryptoContainer::hasFilesOpenedForWrite()
{
    QMutexLocker locker(&mutex_);
    return !writeOpenedFiles_.isEmpty();
}

// One query fetches the file's attributes together with its first block, so a small file can be
// read without going to the chain again. The target is filled only when a row is found; false
// means either no such file or a failed query, and the log tells them apart.
bool CryptoContainer::lookUpReadTargetInternal(const QString& path, int blockBytes, ReadTarget& target)
{
    checkOpen();
    QString dirPath;
    QString fileName;
    ContainerPaths::splitCleanedPath(ContainerPaths::cleanedPath(path), &dirPath, &fileName);
    const bool canHold = chainReadCanBeHeld();
    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(LookUpReadTarget);
    if (!execStatement(LookUpReadTarget, {blockBytes, dirPath, fileName})) {
        qCDebug(lcCryptoContainer) << "lookUpReadTargetInternal failed with error:" << query.lastError().text();
        query.finish();
        endChainRead(&kLookUpReader);
        return false;
    }
    const bool found = query.next();
    if (found) {
        target.fileSize = query.value(0).toLongLong();
        target.fileType = query.value(1).toString();
        target.iNode = query.value(2).toLongLong();
        target.startChain = query.value(3).toLongLong();
        // The block's presence is taken from column 4, not from its bytes: an empty block and a
        // missing one would both come out as an empty QByteArray.
        target.hasFirstBlock = !query.value(4).isNull();
        target.firstBlock = target.hasFirstBlock ? query.value(5).toByteArray() : QByteArray();
        target.firstBlockNext = target.hasFirstBlock ? query.value(6).toLongLong() : 0;
    }
    query.finish();
    auto* const driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(database_.driver());
    // A read is held for the blocks that follow only if this thread's events can end it and there
    // is a first block to start from. The end is posted only when the driver did take the hold.
    if (canHold && found && target.hasFirstBlock && driver
        && driver->holdRead(&kLookUpReader, "fileChains", "chainData", target.startChain, kChainReadWindow))
        postChainReadEnd();
    return found;
}

// Answers in one query what a writer must know first: whether the path is a directory, which row
// is its parent and whether the file exists. The parent path and name are set even when this
// returns false, and a query without a row counts as a failure.
bool CryptoContainer::lookUpWriteTargetInternal(const QString& path, WriteTarget& target)
{
    checkOpen();
    const QString cleaned = ContainerPaths::cleanedPath(path);
    ContainerPaths::splitCleanedPath(cleaned, &target.parentPath, &target.name);
    QMutexLocker locker(&mutex_);
    QSqlQuery& query = statement(LookUpWriteTarget);
    if (!execStatement(LookUpWriteTarget, {cleaned, target.name, target.parentPath}) || !query.next()) {
        qCDebug(lcCryptoContainer) << "lookUpWriteTargetInternal failed with error:" << query.lastError().text();
        query.finish();
        return false;
    }
    target.isDirectory = query.value(0).toLongLong() != 0;
    // A null parent path means the parent directory does not exist. The parent's fields then keep
    // what the caller passed in, so parentFound has to be checked before they are used.
    target.parentFound = !query.value(2).isNull();
    if (target.parentFound) {
        target.parent.id = query.value(1).toLongLong();
        target.parent.path = query.value(2).toString();
        target.parent.name = ContainerPaths::dirNameOf(target.parent.path);
        target.parent.parentDirId = query.value(3).toLongLong();
        target.parent.dateTimeCreate = readStoredDateTime(query.value(4));
    }
    target.fileExists = query.value(5).toLongLong() != 0;
    query.finish();
    return true;
}

// An iNode without a value also gives 0, since an invalid QVariant converts to 0.
qint64 CryptoContainer::getStartChainInternal(qint64 iNode)
{
    QMutexLocker locker(&mutex_);
    return selectValue(SelectStartChain, {iNode}).toLongLong();
}

bool CryptoContainer::updateStartChainInternal(qint64 iNode, qint64 blockId)
{
    QMutexLocker locker(&mutex_);
    // Values are bound by position: the block comes first and the iNode second, the reverse of
    // this method's arguments.
    return runStatement(UpdateStartChain, {blockId, iNode});
}

// The database picks the new block's id, which comes back in blockId. Use
// insertLinkedFileChainInternal where the id and the link are known beforehand.
bool CryptoContainer::insertFileChainInternal(qint64 iNode, const QByteArray& data, qint64& blockId)
{
    QString error;
    if (runStatement(InsertChain, {iNode, data}, &error, &blockId))
        return true;
    qCDebug(lcCryptoContainer) << "insertFileChainInternal error: " << error;
    return false;
}

// The caller supplies both the id and the link, so a block can name its successor before that one
// is written. With 10 as the next free id, block 10 can be stored linking to 11, with no later
// updateNextChainInternal for it.
bool CryptoContainer::insertLinkedFileChainInternal(qint64 blockId, qint64 iNode, const QByteArray& data,
                                                   qint64 nextBlockId)
{
    QString error;
    if (runStatement(InsertLinkedChain, {blockId, iNode, data, nextBlockId}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "insertFileChainInternal error: " << error;
    return false;
}

qint64 CryptoContainer::nextFileChainIdInternal()
{
    QString error;
    bool ran = false;
    const qint64 id = selectValue(NextChainId, {}, &ran, &error).toLongLong();
    if (!ran)
        qCDebug(lcCryptoContainer) << "nextFileChainIdInternal error: " << error;
    // 0 reports a failed query, so callers must not use it as a block id.
    return ran ? id : 0;
}

// Passes the bytes alone; the link to the next block is changed through updateNextChainInternal.
bool CryptoContainer::updateFileChainInternal(const QByteArray& data, qint64 blockId)
{
    QString error;
    if (runStatement(UpdateChainData, {data, blockId}, &error))
        return true;
    qCDebug(lcCryptoContainer) << "updateFileChainInternal error: " << error;
    return false;
}

bool CryptoContainer::updateNextChainInternal(qint64 nextBlockId, qint64 blockId)
{
    QMutexLocker locker(&mutex_);
    return runStatement(UpdateNextChain, {nextBlockId, blockId});
}

bool CryptoContainer::readChainBytes(qint64 id, QByteArray& data, const void* reader)
{
    // Where no end can be posted the block is read on its own, leaving any
    // run held by this thread's readers as it is.
    if (reader && !chainReadCanBeHeld())
        reader = nullptr;
    auto* const driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(database_.driver());
    // The window lets one read cover up to 32 blocks, which at 4 MiB makes 128 KiB a block. False
    // also covers a database whose driver is of another type; readFileChainInternal then reads the
    // row by a plain query.
    if (!driver || !driver->readBlob(reader, "fileChains", "chainData", id, kChainReadWindow, data))
        return false;
    if (reader)
        postChainReadEnd();
    return true;
}

bool CryptoContainer::chainReadCanBeHeld() const
{
    // A held read is ended by this thread's events, so it needs them to run:
    // not on another thread (this one stopped), nor on this one outside its
    // loop (before exec, or after it at shutdown). The application's thread
    // also runs them by processEvents outside its loop.
    QThread* const own = thread();
    if (QThread::currentThread() != own)
        return false;
    // instance() is null while no application object exists, so it is tested before its thread is
    // asked for.
    const QCoreApplication* const app = QCoreApplication::instance();
    return own->loopLevel() > 0 || (app && own == app->thread());
}

// Many blocks read in a row share one posted end: the exchange lets the first caller through and
// turns the others away until the posted function has run.
void CryptoContainer::postChainReadEnd()
{
    // A reader that pauses leaves the database free: its read ends once
    // this thread is back at its events.
    if (!chainReadEndPosted_.exchange(true)) {
        postFunc(this, [this] {
            // Clearing the flag here lets the next read post an end of its own; left set, that
            // read would stay held.
            chainReadEndPosted_ = false;
            // No single reader is named, since several may have read under the one posted end.
            endChainRead(nullptr);
        });
    }
}

void CryptoContainer::endChainRead(const void* reader)
{
    if (auto* const driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(database_.driver()))
        driver->endRead(reader);
}

// Reads the block at the cursor and moves the cursor to its link: with block 5 linking to 9, the
// bytes of 5 are returned and the cursor becomes 9. On failure the status is not 0 and the cursor
// stays put. After the last block the cursor holds the stored end mark, not the 0 that
// seekFileChainInternal gives.
FileByteArrayResult CryptoContainer::readFileChainInternal(qint64& cursor, const void* reader)
{
    // The bytes go from the pages straight into the result, and the link
    // is read on its own: the row read whole would copy the bytes twice
    // more. A block that cannot be read so (no such row, no blob) is looked
    // at as a row.
    QByteArray bytes;
    if (readChainBytes(cursor, bytes, reader)) {
        bool ran = false;
        const QVariant next = selectValue(ReadChainNext, {cursor}, &ran);
        // Bytes without a readable link are dropped and the whole row is tried below, so the
        // cursor never moves on a guess.
        if (ran && next.isValid()) {
            cursor = next.toLongLong();
            return {0, bytes};
        }
    }
    QSqlQuery& query = statement(ReadChain);
    query.bindValue(QStringLiteral(":id"), cursor);
    FileByteArrayResult result{7, QByteArray()};
    if (query.exec() && query.next()) {
        result.status = 0;
        result.value = query.value(0).toByteArray();
        cursor = query.value(1).toLongLong();
    } else {
        qCDebug(lcCryptoContainer) << "error:" << query.lastError().text() << "nextblock:" << cursor;
    }
    query.finish();
    return result;
}

// Walks the chain from the cursor, adding up block sizes, until the block holding the offset is
// loaded. With blocks 1, 2 and 3 of 100, 100 and 50 bytes, offset 150 stops at 200 with block 2 in
// data, blockId 2 and cursor 3. Offset 250 stops at the end with block 3 and cursor 0; offset 251
// returns false.
bool CryptoContainer::seekFileChainInternal(qint64 offset, qint64& cursor, qint64& blockId, QByteArray& data)
{
    qint64 position = 0;
    // A negative offset counts as reached, with nothing read and the outputs left as they were.
    if (offset < 0)
        return true;
    QSqlQuery& query = statement(SeekChain);
    for (;;) {
        query.bindValue(QStringLiteral(":id"), cursor);
        if (!query.exec() || !query.next())
            break;
        data = query.value(0).toByteArray();
        blockId = cursor;
        cursor = query.value(1).toLongLong();
        position += data.size();
        if (cursor == kEndOfChain) {
            cursor = 0;
            break;
        }
        // The test is strict because an offset on a border belongs to the next block: for offset
        // 100 a first block of 100 bytes is not enough, and the second is loaded.
        if (position > offset)
            break;
    }
    query.finish();
    // Equality is allowed so that a seek to the exact end of the file succeeds, as an append
    // needs.
    return position >= offset;
}

bool CryptoContainer::readChainLinksInternal(qint64 startBlockId, qint64 maxBlocks, QVector<ChainLink>& links)
{
    links.clear();
    // Asking for no blocks is a success with an empty list, and the query is not run.
    if (maxBlocks <= 0)
        return true;
    QSqlQuery& query = statement(ReadChainLinks);
    query.bindValue(QStringLiteral(":start"), startBlockId);
    query.bindValue(QStringLiteral(":maxBlocks"), maxBlocks);
    if (!query.exec()) {
        qCDebug(lcCryptoContainer) << "readChainLinksInternal error:" << query.lastError().text();
        query.finish();
        return false;
    }
    while (query.next())
        links.append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    query.finish();
    return true;
}

// The list is cleared first, so after a failed query the caller holds an empty list and not the
// ids of an earlier call.
bool CryptoContainer::readINodeBlockIdsInternal(qint64 iNode, qint64 maxBlocks, QVector<qint64>& ids)
{
    ids.clear();
    QSqlQuery& query = statement(ReadINodeBlockIds);
    query.bindValue(QStringLiteral(":inode"), iNode);
    query.bindValue(QStringLiteral(":maxBlocks"), maxBlocks);
    if (!query.exec()) {
        qCDebug(lcCryptoContainer) << "readINodeBlockIdsInternal error:" << query.lastError().text();
        query.finish();
        return false;
    }
    while (query.next())
        ids.append(query.value(0).toLongLong());
    query.finish();
    return true;
}

// Addressed by iNode and not by file row: makeHardLinkInternal can give several rows the same
// iNode.
bool CryptoContainer::updateFileSizeInternal(qint64 iNode, qint64 size)
{
    QMutexLocker locker(&mutex_);
    return runStatement(UpdateFileSize, {size, iNode});
}

}  // namespace CoreApi
