#pragma once

#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

namespace CoreApi {

class CryptoContainer;
class ContainerFileStateInterface;

// One file of the container's file system used as a byte stream: read from
// the start or written anew, its content kept in blocks of 129440 bytes.
// Database work runs on the container's thread; the caller waits for it.
class ContainerFile : public FileGeneratedInterface
{
public:
    static constexpr int fileChainBlockSize = 129440;

    ContainerFile(const QString& path, const std::shared_ptr<CryptoContainer>& container,
                  std::shared_ptr<ContainerFileStateInterface> stateDispatcher);
    ~ContainerFile() override;

    FileOpStatus open(FileOpenMode mode) override;
    FileOpStatus openWithUniqueName() override;
    void close() override;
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
    // Runs work on the container's thread; false when the container is gone.
    bool runOnContainer(const std::function<void(CryptoContainer&)>& work);
    FileOpStatus openForReading(CryptoContainer& container);
    FileOpStatus openForWriting(CryptoContainer& container);
    FileOpStatus readBlocks(CryptoContainer& container, qint64 length, QByteArray& result);
    FileOpStatus appendBlocks(CryptoContainer& container, const QByteArray& data);
    FileOpStatus storeBlock(CryptoContainer& container, const QByteArray& block);
    FileOpStatus storeBuffer(CryptoContainer& container);
    void closeOnContainer(CryptoContainer& container);
    void setWritingState(bool writing);
    void reset();

    QString path_;
    FileOpenMode openMode_ = FileOpenMode::Read;
    qint64 size_ = 0;
    qint64 readPosition_ = 0;
    qint64 writePosition_ = 0;
    QSqlDatabase database_;
    std::weak_ptr<CryptoContainer> container_;
    qint64 inodeId_ = 0;
    qint64 startBlockId_ = 0;
    qint64 currentBlockId_ = 0;
    int blockOffset_ = 0;
    QByteArray buffer_;
    QString fileType_;
    qint64 sourceId_ = 0;
    std::shared_ptr<ContainerFileStateInterface> stateDispatcher_;
};

}  // namespace CoreApi
