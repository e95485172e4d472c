#pragma once

#include "core/api/messages/crypto/messageencryptor.h"
#include "core/api/messages/records/pendingupload.h"

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <openssl/evp.h>
#include <QString>

#include <atomic>
#include <memory>

namespace CoreApi {

class CryptoContainer;

namespace ApiV2 {

// Writes the block directory of one pending upload: "0" the public header,
// "1" the encrypted header (public header hash, IV, body, tag), "2" the
// content block (IV, ciphertext of the whole source, tag) for a message with
// file content. Keeps a SHA-256 over the content block and the XOR of every
// tag written. Lives for one task invocation on the crypto thread.
class FileSplitter : public QObject
{
public:
    static constexpr int kChunkSize = 131040;

    FileSplitter(std::shared_ptr<CryptoContainer> container, std::shared_ptr<PendingUpload> upload, bool keepExisting,
                 QObject* parent = nullptr);
    ~FileSplitter() override;

    bool writePublicHeader();
    bool makeEncryptedHeader();
    bool splitFile(const std::atomic_bool& stopFlag);
    bool rewriteHeaderHash();

    qint64 bytesEncrypted() const { return bytesEncrypted_; }
    qint16 blocksCount() const { return blocksCount_; }
    const QByteArray& tagCheckValue() const { return tagCheckValue_; }
    const QByteArray& contentHash() const { return contentHash_; }

    // The value every client starts the tag check value from.
    static QByteArray initialTagCheckValue();

private:
    void computeBlocks();
    bool writeWithSplitV3(const QByteArray& chunk, EVP_MD_CTX* hash);
    bool writeEmpty(EVP_MD_CTX* hash);
    bool writeHeaderFile(const QByteArray& data, const QByteArray& tag);
    bool writeFile(const QString& path, const QByteArray& data, const QByteArray& tag);
    bool closeBlock(EVP_MD_CTX* hash);
    void discardBlock();
    void addToTagCheckValue(const QByteArray& tag);
    QString blockPath() const;

    qint64 bytesEncrypted_ = 0;
    qint64 bytesRead_ = 0;
    qint64 blockSize_ = 0;
    quint64 fileNumber_ = 0;
    qint64 fileSize_ = 0;
    qint16 blocksCount_ = 0;
    std::shared_ptr<CryptoContainer> container_;
    std::shared_ptr<PendingUpload> upload_;
    QString messageBlocksPath_;
    QFile currentFile_;
    QByteArray tagCheckValue_;
    MessageEncryptor encryptor_;
    QByteArray contentHash_;
};

}  // namespace ApiV2
}  // namespace CoreApi
