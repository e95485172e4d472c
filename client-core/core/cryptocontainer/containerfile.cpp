#include "core/cryptocontainer/containerfile.h"

#include "core/components/postfunc.h"
#include "core/cryptocontainer/containerfilestateinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/cryptocontainer/sqlite/sqlitedriverbase.h"
#include "core/storages/abstractlocalstorage.h"
#include "core/storages/filenameutils.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

namespace CoreApi {

namespace {
constexpr qint64 kContainerFileEndOfChain = std::numeric_limits<qint64>::max();

FileByteArrayResult containerFileReadResult(FileOpStatus status, const QByteArray& value = QByteArray())
{
    return {static_cast<int>(status), value};
}

// How long a reader waits for a block the container's thread is reading for
// it before it asks that thread itself (which may be busy with other work).
constexpr auto kContainerFileReadAheadWait = std::chrono::milliseconds(2);
constexpr int kContainerFileBlocksPerStep = 4;
}  // namespace

// Shared by the reader and the steps reading on the container's thread,
// which may outlive the file object. The steps only read blocks and check
// their links; the reader alone changes the file object.
struct ContainerFile::ReadAhead
{
    std::mutex mutex;
    std::condition_variable changed;
    // The chain and its lengths, as checked by the reader.
    QVector<qint64> ids;
    qint64 size = 0;
    quint64 generation = 0;
    // The blocks [next - ready.size(), next), read and checked.
    QList<QByteArray> ready;
    int next = 0;
    int depth = 1;
    bool running = false;
    // Left for good: the reader went elsewhere or a block did not check.
    bool stopped = false;

    qint64 lengthOf(int index) const
    {
        return std::min<qint64>(fileChainBlockSize, size - qint64(index) * fileChainBlockSize);
    }
    bool wanted() const { return !stopped && next < ids.size() && ready.size() < depth; }

    static void step(const std::shared_ptr<ReadAhead>& ahead, const std::weak_ptr<CryptoContainer>& weak);
    static void post(const std::shared_ptr<ReadAhead>& ahead, const std::shared_ptr<CryptoContainer>& container);
};

void ContainerFile::ReadAhead::post(const std::shared_ptr<ReadAhead>& ahead,
                                    const std::shared_ptr<CryptoContainer>& container)
{
    const std::weak_ptr<CryptoContainer> weak = container;
    postFuncWithDrop(
        container.get(), [ahead, weak] { step(ahead, weak); },
        [ahead] {
            std::lock_guard<std::mutex> lock(ahead->mutex);
            ahead->running = false;
            ahead->stopped = true;
            ahead->changed.notify_all();
        });
}

// A few blocks per step, so that the container's other work runs in
// between (a block takes a fifth of a millisecond), while a step's return to
// the event loop is not paid for every block.
void ContainerFile::ReadAhead::step(const std::shared_ptr<ReadAhead>& ahead, const std::weak_ptr<CryptoContainer>& weak)
{
    const std::shared_ptr<CryptoContainer> container = weak.lock();
    std::unique_lock<std::mutex> lock(ahead->mutex);
    if (!container || !container->isOpen() || container->connectionGeneration() != ahead->generation)
        ahead->stopped = true;
    for (int taken = 0; taken < kContainerFileBlocksPerStep && ahead->wanted(); ++taken) {
        const int index = ahead->next;
        qint64 cursor = ahead->ids.at(index);
        const qint64 expectedNext =
            index + 1 < ahead->ids.size() ? ahead->ids.at(index + 1) : kContainerFileEndOfChain;
        const qint64 expectedLength = ahead->lengthOf(index);
        const bool lastBlock = index + 1 == ahead->ids.size();
        lock.unlock();
        const FileByteArrayResult block = container->readFileChainInternal(cursor, ahead.get());
        // Anything but the block the chain promised is left to the reader,
        // which follows the links or fails as it does without reading ahead.
        const bool unexpected = block.status != 0 || block.value.size() != expectedLength || cursor != expectedNext;
        // Not under the lock the reader waits on: the end waits for the
        // container's statements. A stop asked for meanwhile leaves the read
        // to the end posted to this thread.
        if (unexpected || lastBlock)
            container->endChainRead(ahead.get());
        lock.lock();
        if (unexpected)
            ahead->stopped = true;
        if (!ahead->stopped) {
            ahead->ready.append(block.value);
            ++ahead->next;
        }
        // The reader may be waiting for this very block.
        ahead->changed.notify_all();
    }
    if (ahead->wanted()) {
        lock.unlock();
        post(ahead, container);
    } else {
        ahead->running = false;
        ahead->changed.notify_all();
    }
}

ContainerFile::ContainerFile(const QString& path, const std::shared_ptr<CryptoContainer>& container,
                             std::shared_ptr<ContainerFileStateInterface> stateDispatcher)
    : path_(path)
    , database_(container ? container->database() : QSqlDatabase())
    , container_(container)
    , stateDispatcher_(std::move(stateDispatcher))
{
}

ContainerFile::~ContainerFile()
{
    qCDebug(lcCryptoContainer) << "~ContainerFile" << static_cast<const void*>(this) << QThread::currentThreadId();
    if (isOpen())
        close();
}

bool ContainerFile::runOnContainer(const std::function<void(CryptoContainer&)>& work)
{
    const std::shared_ptr<CryptoContainer> container = container_.lock();
    if (!container)
        return false;
    return postFuncAndWait(container.get(), [&work, &container] { work(*container); }, "ContainerFile");
}

bool ContainerFile::rowsLost()
{
    if (!ticket_ || !ticket_->lost)
        return false;
    if (!lossTold_) {
        lossTold_ = true;
        qCCritical(lcCryptoContainer) << "ContainerFile:" << path_ << "lost its rows in a failed commit";
        // Its directory was told of it at the open; listings drop it now.
        // The container's signals come from its thread, and a write that
        // stays in memory learns of the loss on the writer's.
        if (const std::shared_ptr<CryptoContainer> container = container_.lock()) {
            if (container->thread() == QThread::currentThread()) {
                emit container->callbackFileSystemChanged(writtenDir_);
            } else {
                const std::weak_ptr<CryptoContainer> weak = container;
                postFunc(container.get(), [weak, dir = writtenDir_] {
                    if (const std::shared_ptr<CryptoContainer> alive = weak.lock())
                        emit alive->callbackFileSystemChanged(dir);
                });
            }
        }
    }
    return true;
}

FileOpStatus ContainerFile::inTransaction(const std::function<FileOpStatus()>& work, bool mayDefer)
{
    auto* driver = qobject_cast<zorvek::sqlite::SqliteDriverBase*>(database_.driver());
    const zorvek::sqlite::SqliteDriverBase::DeferredOwnerScope scope(driver, ticket_.get());
    // Its iNode may be another file's by now: nothing more is stored.
    if (rowsLost())
        return FileOpStatus::Failed;
    if (driver && driver->hasDeferredCommit(ticket_.get())) {
        // The work joins this file's own open transaction; a failure undoes
        // only the work, and what was there before is still committed.
        if (!driver->beginDeferredPart()) {
            rowsLost();
            return FileOpStatus::Failed;
        }
        FileOpStatus status = work();
        if (!driver->endDeferredPart(status == FileOpStatus::Ok) || !driver->commitDeferred()) {
            rowsLost();
            status = FileOpStatus::Failed;
        }
        return status;
    }
    // Inside a transaction someone else began on the connection the work
    // joins it, as every other statement of the connection does.
    AbstractLocalStorage::commitGroupOf(database_);
    const bool began = database_.transaction();
    FileOpStatus status = work();
    if (status == FileOpStatus::Ok && began && mayDefer && driver && ticket_) {
        driver->deferCommit(ticket_);
        return status;
    }
    if (status == FileOpStatus::Ok && began && !database_.commit())
        status = FileOpStatus::Failed;
    if (status != FileOpStatus::Ok && began)
        database_.rollback();
    return status;
}

FileOpStatus ContainerFile::open(FileOpenMode mode)
{
    if (isOpen())
        return FileOpStatus::Busy;
    openMode_ = mode;
    FileOpStatus status = FileOpStatus::Failed;
    if (!runOnContainer([&](CryptoContainer& container) {
            status = mode == FileOpenMode::Write ? openForWriting(container) : openForReading(container);
        }))
        return FileOpStatus::Failed;
    return status;
}

FileOpStatus ContainerFile::openWithUniqueName()
{
    if (path_.isEmpty())
        return FileOpStatus::Failed;
    const QString original = path_;
    FileOpStatus status = FileOpStatus::Failed;
    if (!runOnContainer([&](CryptoContainer& container) {
            while (container.fileExist(path_))
                path_ = makeNextNumberedFileName(path_);
            status = open(FileOpenMode::Write);
        }))
        return FileOpStatus::Failed;
    if (status != FileOpStatus::Ok)
        path_ = original;
    return status;
}

FileOpStatus ContainerFile::openForReading(CryptoContainer& container)
{
    // One statement: on its own it needs no transaction to take the
    // database's lock only once.
    CryptoContainer::ReadTarget target;
    if (!container.lookUpReadTargetInternal(path_, fileChainBlockSize, target))
        return FileOpStatus::NotFound;
    // Still being written, or its writer never finished it.
    if (target.fileSize == -1)
        return FileOpStatus::Failed;
    reset();
    size_ = target.fileSize;
    fileType_ = target.fileType;
    startBlockId_ = target.startChain;
    inodeId_ = target.iNode;
    // A content of one block came with the look-up; it is the whole file
    // when it holds all its bytes and ends the chain. Anything else is read
    // and checked block by block as usual.
    if (target.hasFirstBlock && target.firstBlock.size() == size_ && target.firstBlockNext == kContainerFileEndOfChain
        && startBlockId_ > 0) {
        blockIds_ = {startBlockId_};
        chainChecked_ = true;
        buffer_ = target.firstBlock;
        bufferBlock_ = 0;
        blockOffset_ = 0;
    }
    container.markFileOpened(path_);
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::openForWriting(CryptoContainer& container)
{
    if (container.isFileInUse(path_))
        return FileOpStatus::Busy;
    CryptoContainer::DirEntry dir;
    CryptoContainer::FileEntry entry;
    // A ticket of this open alone: a loss of an earlier one's rows, or of
    // another file's, is never taken for this one's.
    ticket_ = std::make_shared<zorvek::sqlite::SqliteDriverBase::DeferredTicket>();
    lossTold_ = false;
    const auto insertRows = [&](const CryptoContainer::WriteTarget& target) {
        if (target.fileExists && !container.removeFileInternal(path_))
            return FileOpStatus::Failed;
        qint64 iNode = 0;
        if (!container.insertINodeInternal(iNode))
            return FileOpStatus::Failed;
        if (fileType_.isEmpty())
            fileType_ = QStringLiteral("application/octet-stream");
        entry.fileName = target.name;
        entry.dirsId = dir.id;
        entry.iNode = iNode;
        entry.fileSize = -1;
        entry.fileType = fileType_;
        return container.insertFileInternal(entry) ? FileOpStatus::Ok : FileOpStatus::Failed;
    };
    // The look-ups share the transaction of the new rows and one statement:
    // each statement on its own would take and release the database's lock
    // again.
    bool parentMissing = false;
    QString parentPath;
    FileOpStatus status = inTransaction([&] {
        CryptoContainer::WriteTarget target;
        if (!container.lookUpWriteTargetInternal(path_, target))
            return FileOpStatus::Failed;
        if (target.isDirectory)
            return FileOpStatus::IsDirectory;
        parentMissing = !target.parentFound;
        if (parentMissing) {
            parentPath = target.parentPath;
            return FileOpStatus::Failed;
        }
        dir = target.parent;
        return insertRows(target);
    }, true);
    // A missing parent is created, and announced, in a transaction of its own.
    if (parentMissing) {
        if (!container.createDirectory(parentPath)) {
            qCCritical(lcCryptoContainer) << "Failed to create directory:" << parentPath;
            return FileOpStatus::DirectoryCreationFailed;
        }
        status = inTransaction([&] {
            CryptoContainer::WriteTarget target;
            if (!container.lookUpWriteTargetInternal(path_, target) || !target.parentFound)
                return FileOpStatus::Failed;
            dir = target.parent;
            return insertRows(target);
        }, true);
    }
    if (status != FileOpStatus::Ok)
        return status;

    emit container.callbackFileAdded(dir.path, entry.fileName);
    emit container.callbackFileSystemChanged(dir.path);
    container.markFileOpenedForWrite(path_);
    setWritingState(true);
    reset();
    writtenDir_ = dir.path;
    writtenName_ = entry.fileName;
    inodeId_ = entry.iNode;
    bufferBlock_ = 0;
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::close()
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    FileOpStatus status = FileOpStatus::Failed;
    runOnContainer([&](CryptoContainer& container) { status = closeOnContainer(container); });
    return status;
}

FileOpStatus ContainerFile::closeOnContainer(CryptoContainer& container)
{
    const bool writing = openMode_ == FileOpenMode::Write;
    FileOpStatus status = FileOpStatus::Ok;
    container.endChainRead(this);
    if (writing) {
        // The last block, the size and the source go in together: a file
        // whose content could not all be stored keeps the size -1 and is
        // never handed out as complete.
        status = inTransaction([&] {
            if (storeBuffer(container) != FileOpStatus::Ok || !container.updateFileSizeInternal(inodeId_, size_))
                return FileOpStatus::Failed;
            if (sourceId_ != 0
                && !container.setExtAttributeInternal(inodeId_, QStringLiteral("sourceID"), QString::number(sourceId_)))
                return FileOpStatus::Failed;
            return FileOpStatus::Ok;
        });
        if (status != FileOpStatus::Ok)
            qCCritical(lcCryptoContainer) << "ContainerFile::close:" << path_ << "was not completed";
    }
    reset();
    ticket_.reset();
    container.markFileClosed(path_);
    // The flag stays on while any other file is still being written.
    if (writing)
        setWritingState(container.hasFilesOpenedForWrite());
    // Listings of the directory hold the file with the size -1 of a file
    // being written until they hear that it is complete.
    if (writing && status == FileOpStatus::Ok)
        emit container.callbackFileChanged(writtenDir_, writtenName_);
    return status;
}

void ContainerFile::reset()
{
    stopReadAhead();
    size_ = readPosition_ = writePosition_ = 0;
    inodeId_ = startBlockId_ = 0;
    blockIds_.clear();
    chainChecked_ = chainFollowed_ = chainBroken_ = false;
    bufferBlock_ = -1;
    blockOffset_ = 0;
    buffer_.clear();
    bufferIsStored_ = false;
    pending_.clear();
    reservedNextId_ = 0;
    batchBlocks_ = writeBatchBlocks;
}

qint64 ContainerFile::blockLength(int index) const
{
    return std::min<qint64>(fileChainBlockSize, size_ - qint64(index) * fileChainBlockSize);
}

int ContainerFile::expectedBlockCount() const
{
    return static_cast<int>((size_ + fileChainBlockSize - 1) / fileChainBlockSize);
}

FileOpStatus ContainerFile::checkChain(CryptoContainer& container)
{
    if (chainChecked_)
        return chainBroken_ ? FileOpStatus::Failed : FileOpStatus::Ok;
    chainChecked_ = true;
    // The blocks in the order they were appended, from the iNode index
    // alone: following the links would read every block's bytes. Each block
    // read later shows by its own link whether the order holds.
    const int count = expectedBlockCount();
    QVector<qint64> ids;
    if (count == 0
        || (container.readINodeBlockIdsInternal(inodeId_, count + 1, ids) && ids.size() == count
            && ids.first() == startBlockId_)) {
        blockIds_ = ids;
        return FileOpStatus::Ok;
    }
    return followChain(container);
}

FileOpStatus ContainerFile::followChain(CryptoContainer& container)
{
    chainFollowed_ = true;
    const int count = expectedBlockCount();
    QVector<CryptoContainer::ChainLink> links;
    bool sound = container.readChainLinksInternal(startBlockId_, count, links) && links.size() == count;
    // Exactly the blocks the size implies, each of its full length, the last
    // one ending the chain, none twice.
    QSet<qint64> seen;
    for (int i = 0; sound && i < count; ++i) {
        const CryptoContainer::ChainLink& link = links.at(i);
        sound = link.length == blockLength(i) && (link.next == kContainerFileEndOfChain) == (i == count - 1)
                && !seen.contains(link.id);
        seen.insert(link.id);
    }
    chainBroken_ = !sound;
    if (chainBroken_) {
        qCWarning(lcCryptoContainer) << "ContainerFile: the block chain of" << path_ << "does not hold its" << size_
                                     << "bytes";
        return FileOpStatus::Failed;
    }
    blockIds_.clear();
    for (const CryptoContainer::ChainLink& link : links)
        blockIds_.append(link.id);
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::loadBlock(CryptoContainer& container, int index, QByteArray& data)
{
    if (index < 0 || index >= blockIds_.size())
        return FileOpStatus::Failed;
    qint64 cursor = blockIds_.at(index);
    // A reader's blocks share one read of the database, up to its last.
    const bool reading = openMode_ == FileOpenMode::Read;
    const FileByteArrayResult block = container.readFileChainInternal(cursor, reading ? this : nullptr);
    const qint64 next = index + 1 < blockIds_.size() ? blockIds_.at(index + 1) : kContainerFileEndOfChain;
    // A writer knows its own block lengths only up to the unsaved end.
    const bool lengthFits =
        reading ? block.value.size() == blockLength(index) : block.value.size() <= fileChainBlockSize;
    const bool sound = block.status == 0 && !block.value.isEmpty() && lengthFits && cursor == next;
    if (reading && (!sound || index + 1 == blockIds_.size()))
        container.endChainRead(this);
    if (sound) {
        data = block.value;
        return FileOpStatus::Ok;
    }
    // A reader whose blocks were not appended in order finds them by their
    // links, once; a chain that does not hold the file stays broken.
    if (openMode_ == FileOpenMode::Write || chainFollowed_ || followChain(container) != FileOpStatus::Ok)
        return FileOpStatus::Failed;
    return loadBlock(container, index, data);
}

void ContainerFile::warnReadFailed(qint64 length, int status) const
{
    qCWarning(lcCryptoContainer) << "readBlocksInternal"
                                 << "read not ok! currentBlock:" << buffer_.size() << " fileSize:" << size_
                                 << " size:" << length << "error:" << status;
}

FileOpStatus ContainerFile::seek(qint64 position)
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    if (position < 0 || position > size_ || rowsLost())
        return FileOpStatus::Failed;
    if (position == (openMode_ == FileOpenMode::Write ? writePosition_ : readPosition_))
        return FileOpStatus::Ok;
    stopReadAhead();
    FileOpStatus status = FileOpStatus::Failed;
    runOnContainer([&](CryptoContainer& container) {
        status = openMode_ == FileOpenMode::Write ? seekForWriting(container, position)
                                                  : seekForReading(container, position);
    });
    return status;
}

FileOpStatus ContainerFile::seekForReading(CryptoContainer& container, qint64 position)
{
    container.endChainRead(this);
    if (checkChain(container) != FileOpStatus::Ok) {
        warnReadFailed(0, static_cast<int>(FileOpStatus::Failed));
        return FileOpStatus::Failed;
    }
    // The end of a file of whole blocks lies at the end of its last block.
    const int index = std::min(blockOf(position), static_cast<int>(blockIds_.size()) - 1);
    QByteArray data;
    if (index >= 0 && loadBlock(container, index, data) != FileOpStatus::Ok) {
        warnReadFailed(0, static_cast<int>(FileOpStatus::Failed));
        return FileOpStatus::Failed;
    }
    buffer_ = data;
    bufferBlock_ = index;
    blockOffset_ = static_cast<int>(position - qint64(std::max(index, 0)) * fileChainBlockSize);
    readPosition_ = position;
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::seekForWriting(CryptoContainer& container, qint64 position)
{
    const qint64 blockStart = writePosition_ - writePosition_ % fileChainBlockSize;
    if (position >= blockStart && position < blockStart + fileChainBlockSize) {
        blockOffset_ = static_cast<int>(position % fileChainBlockSize);
        writePosition_ = position;
        return FileOpStatus::Ok;
    }
    const WriteState before = writeState();
    const FileOpStatus status = inTransaction([&] {
        // Once everything is stored, the block that holds the position is a
        // stored one, never the one in the buffer: that one holds the write
        // position.
        if (storeBuffer(container) != FileOpStatus::Ok)
            return FileOpStatus::Failed;
        QByteArray data;
        const bool atEndOfWholeBlocks = position == size_ && size_ % fileChainBlockSize == 0;
        if (!atEndOfWholeBlocks && loadBlock(container, blockOf(position), data) != FileOpStatus::Ok)
            return FileOpStatus::Failed;
        if (atEndOfWholeBlocks) {
            buffer_.clear();
            blockOffset_ = 0;
            bufferIsStored_ = false;
            bufferBlock_ = blockIds_.size();
        } else {
            buffer_ = data;
            blockOffset_ = static_cast<int>(position % fileChainBlockSize);
            bufferIsStored_ = true;
            bufferBlock_ = blockOf(position);
        }
        writePosition_ = position;
        return FileOpStatus::Ok;
    });
    if (status != FileOpStatus::Ok)
        restore(before);
    return status;
}

FileInt64Result ContainerFile::pos()
{
    if (!isOpen())
        return {static_cast<int>(FileOpStatus::NotOpen), 0};
    return {0, openMode_ == FileOpenMode::Write ? writePosition_ : readPosition_};
}

bool ContainerFile::atEnd()
{
    return isOpen() && (openMode_ == FileOpenMode::Write ? writePosition_ : readPosition_) == size_;
}

FileInt64Result ContainerFile::size()
{
    return {static_cast<int>(isOpen() ? FileOpStatus::Ok : FileOpStatus::NotOpen), size_};
}

FileByteArrayResult ContainerFile::read(int maxSize)
{
    if (!isOpen())
        return containerFileReadResult(FileOpStatus::NotOpen);
    if (openMode_ == FileOpenMode::Write)
        return containerFileReadResult(FileOpStatus::Failed);
    if (readPosition_ == size_)
        return containerFileReadResult(FileOpStatus::EndOfFile);
    const qint64 length = std::min<qint64>(maxSize, size_ - readPosition_);
    if (length <= 0)
        return containerFileReadResult(FileOpStatus::Failed);

    QByteArray result;
    if (readAhead_) {
        if (readFromReadAhead(container_.lock(), length, result))
            return containerFileReadResult(FileOpStatus::Ok, result);
        stopReadAhead();
    }
    FileOpStatus status = FileOpStatus::Failed;
    // A read that fetches at most one block runs at most one statement,
    // which needs no transaction to take the database's lock only once.
    const qint64 fromNextBlocks = length - (buffer_.size() - blockOffset_);
    const bool oneStatement = chainChecked_ && !chainBroken_ && fromNextBlocks <= fileChainBlockSize;
    QThread* const caller = QThread::currentThread();
    runOnContainer([&](CryptoContainer& container) {
        // Even what is already in memory is not handed out once the
        // container is closed.
        if (!container.isOpen())
            status = FileOpStatus::Failed;
        else
            status = oneStatement ? readBlocks(container, length, result)
                                  : inTransaction([&] { return readBlocks(container, length, result); });
        // A reader on this thread would only wait for the blocks read ahead.
        if (status == FileOpStatus::Ok && caller != QThread::currentThread())
            startReadAhead(container);
    });
    return status == FileOpStatus::Ok ? containerFileReadResult(status, result) : containerFileReadResult(status);
}

void ContainerFile::startReadAhead(CryptoContainer& container)
{
    const int next = bufferBlock_ + 1;
    if (chainBroken_ || !chainChecked_ || next >= blockIds_.size())
        return;
    auto ahead = std::make_shared<ReadAhead>();
    ahead->ids = blockIds_;
    ahead->size = size_;
    ahead->generation = container.connectionGeneration();
    ahead->next = next;
    ahead->running = true;
    readAhead_ = ahead;
    ReadAhead::post(ahead, container.shared_from_this());
}

void ContainerFile::stopReadAhead()
{
    if (!readAhead_)
        return;
    {
        std::lock_guard<std::mutex> lock(readAhead_->mutex);
        readAhead_->stopped = true;
        readAhead_->ready.clear();
    }
    readAhead_.reset();
}

bool ContainerFile::readFromReadAhead(const std::shared_ptr<CryptoContainer>& container, qint64 length,
                                      QByteArray& result)
{
    ReadAhead& ahead = *readAhead_;
    const int first = bufferBlock_ + 1;
    const qint64 available = buffer_.size() - blockOffset_;
    const int last = length > available ? blockOf(readPosition_ + length - 1) : first - 1;
    QList<QByteArray> blocks;
    {
        std::unique_lock<std::mutex> lock(ahead.mutex);
        const auto holds = [&] {
            return ahead.next - ahead.ready.size() == first && ahead.next > last;
        };
        // The step reading the next block answers within a block's read
        // unless the container's thread is busy with something else (or is
        // this one).
        if (!holds() && ahead.running && !ahead.stopped && ahead.next - ahead.ready.size() == first && container
            && container->thread() != QThread::currentThread())
            ahead.changed.wait_for(lock, kContainerFileReadAheadWait, [&] { return holds() || !ahead.running; });
        if (ahead.stopped || !holds() || !container || container->connectionGeneration() != ahead.generation)
            return false;
        for (int index = first; index <= last; ++index)
            blocks.append(ahead.ready.takeFirst());
        // A reader that takes blocks gets more of them read ahead.
        if (!blocks.isEmpty())
            ahead.depth = std::min(2 * ahead.depth, maxReadAheadBlocks);
        if (!ahead.running && ahead.wanted()) {
            ahead.running = true;
            lock.unlock();
            ReadAhead::post(readAhead_, container);
        }
    }
    return assembleRead(length, result,
                        [&blocks](int, QByteArray& data) {
                            if (blocks.isEmpty())
                                return FileOpStatus::Failed;
                            data = blocks.takeFirst();
                            return FileOpStatus::Ok;
                        })
           == FileOpStatus::Ok;
}

FileOpStatus ContainerFile::readBlocks(CryptoContainer& container, qint64 length, QByteArray& result)
{
    if (checkChain(container) != FileOpStatus::Ok) {
        warnReadFailed(length, static_cast<int>(FileOpStatus::Failed));
        return FileOpStatus::Failed;
    }
    return assembleRead(length, result,
                        [this, &container](int index, QByteArray& data) { return loadBlock(container, index, data); });
}

FileOpStatus ContainerFile::assembleRead(qint64 length, QByteArray& result,
                                         const std::function<FileOpStatus(int, QByteArray&)>& load)
{
    // A read either delivers all it was asked for or changes nothing.
    const qint64 readPosition = readPosition_;
    const QByteArray buffer = buffer_;
    const int bufferBlock = bufferBlock_;
    const int blockOffset = blockOffset_;

    const auto append = [&result, length](const char* data, int count) {
        if (result.isEmpty())
            result.reserve(static_cast<int>(length));
        result.append(data, count);
    };
    while (result.size() < length) {
        const int missing = static_cast<int>(length - result.size());
        const int available = buffer_.size() - blockOffset_;
        if (available < missing) {
            QByteArray next;
            if (load(bufferBlock_ + 1, next) != FileOpStatus::Ok) {
                warnReadFailed(length, static_cast<int>(FileOpStatus::Failed));
                readPosition_ = readPosition;
                buffer_ = buffer;
                bufferBlock_ = bufferBlock;
                blockOffset_ = blockOffset;
                result.clear();
                return FileOpStatus::Failed;
            }
            if (available > 0)
                append(buffer_.constData() + blockOffset_, available);
            readPosition_ += available;
            buffer_ = next;
            ++bufferBlock_;
            blockOffset_ = 0;
        }
        const int count = std::min(static_cast<int>(length - result.size()), buffer_.size() - blockOffset_);
        // A whole block is handed out as it is, shared rather than copied.
        if (result.isEmpty() && blockOffset_ == 0 && count == buffer_.size())
            result = buffer_;
        else
            append(buffer_.constData() + blockOffset_, count);
        blockOffset_ += count;
        readPosition_ += count;
    }
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::write(const QByteArray& data)
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    if (openMode_ != FileOpenMode::Write || rowsLost())
        return FileOpStatus::Failed;

    // Appending what stays in memory needs neither the container's thread
    // nor a transaction: the caller does it, as it reads its getters.
    if (appendsInMemory(data.size())) {
        const std::shared_ptr<CryptoContainer> container = container_.lock();
        if (!container)
            return FileOpStatus::Failed;
        return writeBlocks(*container, data);
    }
    FileOpStatus status = FileOpStatus::Failed;
    const bool ran = runOnContainer([&](CryptoContainer& container) {
        const WriteState before = writeState();
        status = inTransaction([&] { return writeBlocks(container, data); });
        if (status != FileOpStatus::Ok)
            restore(before);
    });
    return ran ? status : FileOpStatus::Failed;
}

bool ContainerFile::appendsInMemory(int length) const
{
    // At the unsaved end, and no batch fills up: the blocks it completes
    // join the waiting ones, the rest the buffer.
    if (writePosition_ != size_ || bufferIsStored_)
        return false;
    const qint64 completed = (qint64(buffer_.size()) + length) / fileChainBlockSize;
    return pending_.size() + completed <= batchBlocks_;
}

ContainerFile::WriteState ContainerFile::writeState() const
{
    return {size_,   writePosition_,  startBlockId_,   static_cast<int>(blockIds_.size()), bufferBlock_, blockOffset_,
            buffer_, bufferIsStored_, pending_,       reservedNextId_,                    batchBlocks_};
}

void ContainerFile::restore(const WriteState& state)
{
    size_ = state.size;
    writePosition_ = state.writePosition;
    startBlockId_ = state.startBlockId;
    blockIds_.resize(state.blockCount);
    bufferBlock_ = state.bufferBlock;
    blockOffset_ = state.blockOffset;
    buffer_ = state.buffer;
    bufferIsStored_ = state.bufferIsStored;
    pending_ = state.pending;
    reservedNextId_ = state.reservedNextId;
    batchBlocks_ = state.batchBlocks;
}

FileOpStatus ContainerFile::writeBlocks(CryptoContainer& container, const QByteArray& data)
{
    const int total = data.size();
    int taken = 0;
    // Rewrite stored content, and the unsaved end where the position was
    // moved back into it, block by block.
    while (taken < total && (writePosition_ < size_ || bufferIsStored_)) {
        const int n = std::min(total - taken, fileChainBlockSize - blockOffset_);
        const int beyond = n - (buffer_.size() - blockOffset_);
        if (beyond > 0) {
            qCDebug(lcCryptoContainer).nospace() << "grow last block! " << quint64(beyond);
            size_ += beyond;
            buffer_.resize(blockOffset_ + n);
        }
        std::memcpy(buffer_.data() + blockOffset_, data.constData() + taken, size_t(n));
        taken += n;
        blockOffset_ += n;
        writePosition_ += n;
        if (blockOffset_ < fileChainBlockSize)
            return FileOpStatus::Ok;

        if (bufferIsStored_) {
            if (!container.updateFileChainInternal(buffer_, blockIds_.at(bufferBlock_)))
                return FileOpStatus::Failed;
        } else if (appendBlock(container, buffer_) != FileOpStatus::Ok) {
            return FileOpStatus::Failed;
        }
        const int following = bufferBlock_ + 1;
        if (following < blockIds_.size()) {
            QByteArray next;
            if (loadBlock(container, following, next) != FileOpStatus::Ok)
                return FileOpStatus::Failed;
            buffer_ = next;
            bufferIsStored_ = true;
        } else {
            buffer_.clear();
            bufferIsStored_ = false;
        }
        bufferBlock_ = following;
        blockOffset_ = 0;
    }
    if (taken == total)
        return FileOpStatus::Ok;

    // Append at the end: fill the unsaved last block, then store whole
    // blocks straight from the data; the rest stays in memory.
    writePosition_ += total - taken;
    if (!buffer_.isEmpty()) {
        const int fill = std::min(total - taken, fileChainBlockSize - buffer_.size());
        buffer_.append(data.constData() + taken, fill);
        taken += fill;
        if (buffer_.size() == fileChainBlockSize) {
            if (appendBlock(container, buffer_) != FileOpStatus::Ok)
                return FileOpStatus::Failed;
            buffer_.clear();
        }
    }
    while (total - taken >= fileChainBlockSize) {
        if (appendBlock(container, data.mid(taken, fileChainBlockSize)) != FileOpStatus::Ok)
            return FileOpStatus::Failed;
        taken += fileChainBlockSize;
    }
    buffer_.append(data.constData() + taken, total - taken);
    blockOffset_ = buffer_.size();
    bufferIsStored_ = false;
    bufferBlock_ = blockIds_.size() + pending_.size();
    size_ = std::max(size_, writePosition_);
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::appendBlock(CryptoContainer& container, const QByteArray& block)
{
    pending_.append(block);
    if (pending_.size() <= batchBlocks_)
        return FileOpStatus::Ok;
    const FileOpStatus status = storePending(container, false);
    if (status == FileOpStatus::Ok)
        batchBlocks_ = std::min(2 * batchBlocks_, maxWriteBatchBlocks);
    return status;
}

FileOpStatus ContainerFile::storePending(CryptoContainer& container, bool endsChain)
{
    const int count = endsChain ? pending_.size() : pending_.size() - 1;
    if (count <= 0)
        return FileOpStatus::Ok;
    // A content of one block takes the id the database gives it, with the
    // link that ends the chain by default: no id to ask for first.
    if (blockIds_.isEmpty() && endsChain && count == 1) {
        qint64 id = 0;
        if (!container.insertFileChainInternal(inodeId_, pending_.first(), id) || id <= 0
            || !container.updateStartChainInternal(inodeId_, id))
            return FileOpStatus::Failed;
        startBlockId_ = id;
        blockIds_.append(id);
        pending_.clear();
        reservedNextId_ = 0;
        return FileOpStatus::Ok;
    }
    // The ids the database would give the blocks one by one; the last block
    // stored before them already names the first unless another file took
    // it meanwhile, or that block was stored as the end of the chain.
    const qint64 firstId = container.nextFileChainIdInternal();
    if (firstId <= 0)
        return FileOpStatus::Failed;
    for (int i = 0; i < count; ++i) {
        const qint64 id = firstId + i;
        const qint64 next = endsChain && i == count - 1 ? kContainerFileEndOfChain : id + 1;
        if (!container.insertLinkedFileChainInternal(id, inodeId_, pending_.at(i), next))
            return FileOpStatus::Failed;
    }
    if (blockIds_.isEmpty()) {
        if (!container.updateStartChainInternal(inodeId_, firstId))
            return FileOpStatus::Failed;
        startBlockId_ = firstId;
    } else if (firstId != reservedNextId_ && !container.updateNextChainInternal(firstId, blockIds_.last())) {
        return FileOpStatus::Failed;
    }
    for (int i = 0; i < count; ++i)
        blockIds_.append(firstId + i);
    pending_.remove(0, count);
    reservedNextId_ = endsChain ? 0 : firstId + count;
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::storeBuffer(CryptoContainer& container)
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    if (openMode_ != FileOpenMode::Write)
        return FileOpStatus::Failed;
    if (bufferIsStored_)
        return buffer_.isEmpty() || container.updateFileChainInternal(buffer_, blockIds_.at(bufferBlock_))
                   ? FileOpStatus::Ok
                   : FileOpStatus::Failed;
    const bool lastIsBuffered = !buffer_.isEmpty();
    if (lastIsBuffered)
        pending_.append(buffer_);
    if (storePending(container, true) != FileOpStatus::Ok)
        return FileOpStatus::Failed;
    // The stored end is now the last block; the position stays where it is.
    if (lastIsBuffered) {
        bufferIsStored_ = true;
        bufferBlock_ = blockIds_.size() - 1;
    }
    size_ = std::max(size_, writePosition_);
    return FileOpStatus::Ok;
}

void ContainerFile::setWritingState(bool writing)
{
    if (stateDispatcher_)
        stateDispatcher_->setWritingContainerFileState(writing);
}

}  // namespace CoreApi
