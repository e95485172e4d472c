#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/cryptocontainer/sqlite/sqlitedriverbase.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace CoreApi {

class CryptoContainer;
class ContainerFileStateInterface;

// One file of the container's file system used as a byte stream: read, or
// written anew and then rewritten in place and extended. Its content is a
// chain of blocks of 129440 bytes (the last one shorter); one block is kept
// in memory. Database work runs on the container's thread while the caller
// waits; the plain getters run in the caller's thread. One user at a time.
// A reader on another thread has the next blocks read ahead on the
// container's thread while it works on the current ones, and takes them
// without waiting for that thread.
class ContainerFile : public FileGeneratedInterface
{
public:
    static constexpr int fileChainBlockSize = 129440;

    ContainerFile(const QString& path, const std::shared_ptr<CryptoContainer>& container,
                  std::shared_ptr<ContainerFileStateInterface> stateDispatcher);
    ~ContainerFile() override;

    FileOpStatus open(FileOpenMode mode) override;
    FileOpStatus openWithUniqueName() override;
    // A written file is complete only when this answers Ok; otherwise it
    // keeps the size -1 and never opens for reading.
    FileOpStatus close() override;
    FileOpStatus seek(qint64 position) override;
    FileInt64Result pos() override;
    bool atEnd() override;
    FileInt64Result size() override;
    FileByteArrayResult read(int maxSize) override;
    FileOpStatus write(const QByteArray& data) override;
    QString filePath() override { return path_; }
    QString fileType() override { return fileType_; }
    void setFileType(const QString& fileType) override { fileType_ = fileType; }
    void setSourceId(qint64 sourceId) override { sourceId_ = sourceId; }
    bool isOpen() override { return inodeId_ > 0; }
    FileOpenMode openMode() override { return openMode_; }

private:
    // The in-memory side of a write, put back when the database work fails.
    struct WriteState
    {
        qint64 size;
        qint64 writePosition;
        qint64 startBlockId;
        int blockCount;
        int bufferBlock;
        int blockOffset;
        QByteArray buffer;
        bool bufferIsStored;
        QVector<QByteArray> pending;
        qint64 reservedNextId;
        int batchBlocks;
    };

    // Whole blocks appended while writing wait in memory and are stored
    // together, in one statement each with the id of the block after it
    // already set, so that no stored block is rewritten to be linked. Each
    // batch is one commit, whose syncs cost far more than its statements:
    // a long stream lets the batch double after each one stored, up to
    // about 8 MiB, while a small file keeps to the first, small one.
    static constexpr int writeBatchBlocks = 8;
    static constexpr int maxWriteBatchBlocks = 64;

    // Runs work on the container's thread; false when the container is gone.
    bool runOnContainer(const std::function<void(CryptoContainer&)>& work);
    // Runs work in one transaction, committed only when it answers Ok. A
    // transaction this file began with `mayDefer` waits for the file's next
    // one, or for anyone else's statement, to be committed: a file created,
    // filled and closed in one go costs one commit. A crash before then
    // loses only the rows of a file that was never complete.
    FileOpStatus inTransaction(const std::function<FileOpStatus()>& work, bool mayDefer = false);
    // Whether a failed commit lost this file's rows; once they are, every
    // later step fails and stores nothing, and the close only unregisters
    // the path. Told once, in the log and to the directory.
    bool rowsLost();
    FileOpStatus openForReading(CryptoContainer& container);
    FileOpStatus openForWriting(CryptoContainer& container);
    FileOpStatus closeOnContainer(CryptoContainer& container);

    FileOpStatus checkChain(CryptoContainer& container);
    FileOpStatus followChain(CryptoContainer& container);
    FileOpStatus readBlocks(CryptoContainer& container, qint64 length, QByteArray& result);
    // The read of `length` bytes from the position, each further block
    // fetched by `load`; all or nothing.
    FileOpStatus assembleRead(qint64 length, QByteArray& result,
                              const std::function<FileOpStatus(int, QByteArray&)>& load);
    // A read served from the blocks read ahead, on the caller's thread;
    // false when they do not hold it and the container's thread must.
    bool readFromReadAhead(const std::shared_ptr<CryptoContainer>& container, qint64 length, QByteArray& result);
    // On the container's thread: the blocks after the buffer are read ahead
    // for a reader on another thread.
    void startReadAhead(CryptoContainer& container);
    void stopReadAhead();
    FileOpStatus seekForReading(CryptoContainer& container, qint64 position);
    FileOpStatus seekForWriting(CryptoContainer& container, qint64 position);
    FileOpStatus writeBlocks(CryptoContainer& container, const QByteArray& data);
    // Whether writing `length` more bytes touches no stored block.
    bool appendsInMemory(int length) const;
    FileOpStatus storeBuffer(CryptoContainer& container);
    FileOpStatus appendBlock(CryptoContainer& container, const QByteArray& block);
    // Stores the waiting blocks after the stored ones: all of them, the last
    // ending the chain, or all but the last, which keeps the id the stored
    // ones link to.
    FileOpStatus storePending(CryptoContainer& container, bool endsChain);
    FileOpStatus loadBlock(CryptoContainer& container, int index, QByteArray& data);

    int blockOf(qint64 position) const { return static_cast<int>(position / fileChainBlockSize); }
    qint64 blockLength(int index) const;
    int expectedBlockCount() const;
    WriteState writeState() const;
    void restore(const WriteState& state);
    void warnReadFailed(qint64 length, int status) const;
    void setWritingState(bool writing);
    void reset();

    struct ReadAhead;
    // Blocks read on the container's thread ahead of a reader on another
    // one: at most this many wait (2 MiB), fewer while a reader has taken
    // few. A reader on a busy machine comes back after some milliseconds and
    // the container's thread wakes as late; four blocks left gaps.
    static constexpr int maxReadAheadBlocks = 16;

    QString path_;
    FileOpenMode openMode_ = FileOpenMode::Read;
    qint64 size_ = 0;
    qint64 readPosition_ = 0;
    qint64 writePosition_ = 0;
    QSqlDatabase database_;
    std::weak_ptr<CryptoContainer> container_;
    qint64 inodeId_ = 0;
    qint64 startBlockId_ = 0;
    // The file's blocks in chain order: built while writing; for a reader,
    // looked up once before its first read or seek and confirmed block by
    // block by the links as they are read, so that a broken chain fails
    // (status 7) instead of giving wrong content or never ending.
    QVector<qint64> blockIds_;
    bool chainChecked_ = false;
    bool chainFollowed_ = false;
    bool chainBroken_ = false;
    // Index of the block in the buffer; for a reader, the next block to
    // fetch is the one after it.
    int bufferBlock_ = -1;
    int blockOffset_ = 0;
    QByteArray buffer_;
    // Writing: true while the buffer is a copy of stored block bufferBlock_
    // (written back by update), false while it is the unsaved end of the file
    // (stored by inserting a new block).
    bool bufferIsStored_ = false;
    // Writing: whole blocks appended after the stored ones, not yet stored;
    // only in the append state.
    QVector<QByteArray> pending_;
    // Writing: the id the last stored block links to while its successor is
    // still pending; 0 when that block ends the chain.
    qint64 reservedNextId_ = 0;
    // Writing: how many whole blocks wait before the next batch is stored.
    int batchBlocks_ = writeBatchBlocks;
    QString fileType_;
    qint64 sourceId_ = 0;
    // Writing: where the file was announced, so that its end is announced there too.
    QString writtenDir_;
    QString writtenName_;
    // Writing: this open's identity towards a commit it leaves waiting.
    std::shared_ptr<zorvek::sqlite::SqliteDriverBase::DeferredTicket> ticket_;
    bool lossTold_ = false;
    std::shared_ptr<ContainerFileStateInterface> stateDispatcher_;
    std::shared_ptr<ReadAhead> readAhead_;
};

}  // namespace CoreApi
