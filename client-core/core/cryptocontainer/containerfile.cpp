#include "core/cryptocontainer/containerfile.h"

#include "core/cryptocontainer/containerfilestateinterface.h"

#include "core/components/postfunc.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/cryptocontainerlog.h"
#include "core/storages/filenameutils.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace CoreApi {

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
    CryptoContainer::FileEntry entry;
    if (!container.fileExistInternal(path_, entry))
        return FileOpStatus::NotFound;
    // Still being written, or its writer never finished it.
    if (entry.fileSize == -1)
        return FileOpStatus::Failed;
    size_ = entry.fileSize;
    fileType_ = entry.fileType;
    startBlockId_ = currentBlockId_ = container.getStartChainInternal(entry.iNode);
    inodeId_ = entry.iNode;
    container.markFileOpened(path_);
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::openForWriting(CryptoContainer& container)
{
    if (container.isFileOpenedForWrite(path_) || container.isFileOpened(path_))
        return FileOpStatus::Busy;
    const QString parentPath = QDir::cleanPath(path_ + QStringLiteral("/.."));
    CryptoContainer::DirEntry dir;
    if (container.getDirEntryInternal(path_, dir))
        return FileOpStatus::IsDirectory;
    if (!container.getDirEntryInternal(parentPath, dir)) {
        if (!container.createDirectory(parentPath)) {
            qCCritical(lcCryptoContainer) << "Failed to create directory:" << parentPath;
            return FileOpStatus::DirectoryCreationFailed;
        }
        if (!container.getDirEntryInternal(parentPath, dir))
            return FileOpStatus::Failed;
    }

    const bool began = database_.transaction();
    const auto fail = [&] {
        if (began)
            database_.rollback();
        return FileOpStatus::Failed;
    };
    CryptoContainer::FileEntry existing;
    if (container.fileExistInternal(path_, existing) && !container.removeFileInternal(path_))
        return fail();
    qint64 iNode = 0;
    if (!container.insertINodeInternal(iNode))
        return fail();
    if (fileType_.isEmpty())
        fileType_ = QStringLiteral("application/octet-stream");
    CryptoContainer::FileEntry entry;
    entry.fileName = QFileInfo(path_).fileName();
    entry.dirsId = dir.id;
    entry.iNode = iNode;
    entry.fileSize = -1;
    entry.fileType = fileType_;
    if (!container.insertFileInternal(entry) || (began && !database_.commit()))
        return fail();

    emit container.callbackFileAdded(dir.path, entry.fileName);
    emit container.callbackFileSystemChanged(dir.path);
    container.markFileOpenedForWrite(path_);
    setWritingState(true);
    inodeId_ = iNode;
    size_ = readPosition_ = writePosition_ = 0;
    startBlockId_ = currentBlockId_ = 0;
    blockOffset_ = 0;
    buffer_.clear();
    return FileOpStatus::Ok;
}

void ContainerFile::close()
{
    if (!isOpen())
        return;
    runOnContainer([this](CryptoContainer& container) { closeOnContainer(container); });
}

void ContainerFile::closeOnContainer(CryptoContainer& container)
{
    if (openMode_ == FileOpenMode::Write) {
        // A file whose content could not be stored keeps the size -1: it is
        // never handed out as complete.
        if (storeBuffer(container) != FileOpStatus::Ok) {
            qCCritical(lcCryptoContainer) << "ContainerFile::close: the last block of" << path_ << "was not stored";
        } else if (!container.updateFileSizeInternal(inodeId_, size_)) {
            qCCritical(lcCryptoContainer) << "ContainerFile::close: the size of" << path_ << "was not stored";
        } else if (sourceId_ != 0
                   && !container.setExtAttributeInternal(inodeId_, QStringLiteral("sourceID"), QString::number(sourceId_))) {
            qCWarning(lcCryptoContainer) << "ContainerFile::close: the source of" << path_ << "was not stored";
        }
    }
    reset();
    container.markFileClosed(path_);
    setWritingState(false);
}

void ContainerFile::reset()
{
    size_ = readPosition_ = writePosition_ = 0;
    inodeId_ = startBlockId_ = currentBlockId_ = 0;
    blockOffset_ = 0;
    buffer_.clear();
}

FileOpStatus ContainerFile::seek(qint64 position)
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    if (position < 0 || position > size_)
        return FileOpStatus::Failed;
    if (openMode_ == FileOpenMode::Write)
        // Rewriting stored content is not offered: a written file only grows.
        return position == writePosition_ ? FileOpStatus::Ok : FileOpStatus::Failed;
    if (position == readPosition_)
        return FileOpStatus::Ok;

    FileOpStatus status = FileOpStatus::Failed;
    runOnContainer([&](CryptoContainer& container) {
        qint64 cursor = startBlockId_;
        qint64 blockId = 0;
        QByteArray data;
        if (!container.seekFileChainInternal(position, cursor, blockId, data))
            return;
        readPosition_ = position;
        buffer_ = data;
        blockOffset_ = static_cast<int>(position % fileChainBlockSize);
        currentBlockId_ = cursor;
        status = FileOpStatus::Ok;
    });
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
        return {static_cast<int>(FileOpStatus::NotOpen), {}};
    if (openMode_ == FileOpenMode::Write)
        return {static_cast<int>(FileOpStatus::Failed), {}};
    if (readPosition_ == size_)
        return {static_cast<int>(FileOpStatus::EndOfFile), {}};
    const qint64 length = std::min<qint64>(maxSize, size_ - readPosition_);
    if (length <= 0)
        return {static_cast<int>(FileOpStatus::Failed), {}};

    QByteArray result;
    FileOpStatus status = FileOpStatus::Failed;
    runOnContainer([&](CryptoContainer& container) { status = readBlocks(container, length, result); });
    return {static_cast<int>(status), result};
}

FileOpStatus ContainerFile::readBlocks(CryptoContainer& container, qint64 length, QByteArray& result)
{
    result.reserve(static_cast<int>(length));
    FileOpStatus status = FileOpStatus::Failed;
    while (result.size() < length) {
        const qint64 available = buffer_.size() - blockOffset_;
        if (available < length - result.size()) {
            qint64 cursor = currentBlockId_;
            const FileByteArrayResult block = container.readFileChainInternal(cursor);
            // An empty block would never bring the read forward.
            if (block.status != 0 || block.value.isEmpty()) {
                qCWarning(lcCryptoContainer) << "readBlocksInternal" << "read not ok! currentBlock:" << buffer_.size()
                                             << " fileSize:" << size_ << " size:" << length << "error:" << block.status;
                return result.isEmpty() ? FileOpStatus::Failed : FileOpStatus::Ok;
            }
            result.append(buffer_.constData() + blockOffset_, static_cast<int>(available));
            readPosition_ += available;
            buffer_ = block.value;
            blockOffset_ = 0;
            currentBlockId_ = cursor;
        }
        const int count = static_cast<int>(std::min<qint64>(length - result.size(), buffer_.size() - blockOffset_));
        result.append(buffer_.constData() + blockOffset_, count);
        blockOffset_ += count;
        readPosition_ += count;
        status = FileOpStatus::Ok;
    }
    return status;
}

FileOpStatus ContainerFile::write(const QByteArray& data)
{
    if (!isOpen())
        return FileOpStatus::NotOpen;
    if (openMode_ != FileOpenMode::Write)
        return FileOpStatus::Failed;

    FileOpStatus status = FileOpStatus::Failed;
    const bool ran = runOnContainer([&](CryptoContainer& container) {
        const qint64 size = size_;
        const qint64 writePosition = writePosition_;
        const qint64 startBlockId = startBlockId_;
        const qint64 currentBlockId = currentBlockId_;
        const int blockOffset = blockOffset_;
        const QByteArray buffer = buffer_;

        const bool began = database_.transaction();
        status = appendBlocks(container, data);
        if (status == FileOpStatus::Ok && began && !database_.commit())
            status = FileOpStatus::Failed;
        if (status != FileOpStatus::Ok) {
            if (began)
                database_.rollback();
            size_ = size;
            writePosition_ = writePosition;
            startBlockId_ = startBlockId;
            currentBlockId_ = currentBlockId;
            blockOffset_ = blockOffset;
            buffer_ = buffer;
        }
    });
    return ran ? status : FileOpStatus::Failed;
}

FileOpStatus ContainerFile::appendBlocks(CryptoContainer& container, const QByteArray& data)
{
    writePosition_ += data.size();
    int taken = 0;
    // Fill the partial last block first, then store whole blocks straight
    // from the data.
    if (!buffer_.isEmpty()) {
        taken = std::min(data.size(), fileChainBlockSize - buffer_.size());
        buffer_.append(data.constData(), taken);
        if (buffer_.size() == fileChainBlockSize) {
            if (storeBlock(container, buffer_) != FileOpStatus::Ok)
                return FileOpStatus::Failed;
            buffer_.clear();
        }
    }
    while (data.size() - taken >= fileChainBlockSize) {
        if (storeBlock(container, data.mid(taken, fileChainBlockSize)) != FileOpStatus::Ok)
            return FileOpStatus::Failed;
        taken += fileChainBlockSize;
    }
    buffer_.append(data.constData() + taken, data.size() - taken);
    blockOffset_ = buffer_.size();
    size_ = std::max(size_, writePosition_);
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::storeBlock(CryptoContainer& container, const QByteArray& block)
{
    qint64 blockId = 0;
    if (!container.insertFileChainInternal(inodeId_, block, blockId))
        return FileOpStatus::Failed;
    if (startBlockId_ == 0) {
        if (!container.updateStartChainInternal(inodeId_, blockId))
            return FileOpStatus::Failed;
        startBlockId_ = blockId;
    } else if (!container.updateNextChainInternal(blockId, currentBlockId_)) {
        return FileOpStatus::Failed;
    }
    currentBlockId_ = blockId;
    return FileOpStatus::Ok;
}

FileOpStatus ContainerFile::storeBuffer(CryptoContainer& container)
{
    if (buffer_.isEmpty())
        return FileOpStatus::Ok;
    if (storeBlock(container, buffer_) != FileOpStatus::Ok)
        return FileOpStatus::Failed;
    buffer_.clear();
    blockOffset_ = 0;
    size_ = std::max(size_, writePosition_);
    return FileOpStatus::Ok;
}

void ContainerFile::setWritingState(bool writing)
{
    if (stateDispatcher_)
        stateDispatcher_->setWritingContainerFileState(writing);
}

}  // namespace CoreApi
